// plug_common::SynchronizedText: one process-wide text behind a recursive mutex, read as a copy
// and replaced whole:
//
//   plug_common::SynchronizedText::Instance().Set("value");
//   const std::string now = plug_common::SynchronizedText::Instance().Get();
//
// Any thread may use it; it is made on first use and lives until the process ends.
#pragma once

#include <mutex>
#include <string>

namespace plug_common {

class SynchronizedText {
public:
    static SynchronizedText& Instance();

    std::string Get() const;
    void Set(const std::string& text);

private:
    SynchronizedText() = default;

    mutable std::recursive_mutex mutex_;
    std::string text_;  // guarded by mutex_
};

}  // namespace plug_common
