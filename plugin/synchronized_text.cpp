#include "plugin/synchronized_text.h"

namespace plug_common {

SynchronizedText& SynchronizedText::Instance() {
    // Made once (thread-safe static); never destroyed, so a late reader never meets a dead one.
    static SynchronizedText* const text = new SynchronizedText();
    return *text;
}

std::string SynchronizedText::Get() const {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    return text_;
}

void SynchronizedText::Set(const std::string& text) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    text_ = text;
}

}  // namespace plug_common
