// exc::runtime_exc_t: the ordinary runtime error, thrown by most code. An exc::exc_base_t
// with a numeric code (0 unless set): a Boost system error's value, a child's exit code.
//
//   throw exc::runtime_exc_t("Share %1 already exists", name);  // formatted, errno kept
//   throw exc::runtime_exc_t("Unknown exception type");         // fixed message
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/format_message.h"

namespace exc {

class runtime_exc_t : public exc_base_t {
public:
    // No lines, code 0.
    runtime_exc_t();
    // One message line, code 0.
    explicit runtime_exc_t(const std::string& message);
    explicit runtime_exc_t(const char* message);
    // Formatting constructor: the message is format_message(format, args...) built with
    // errno saved and restored, then as runtime_exc_t(message). `format` must not be null.
    template <typename A1, typename... Args>
    runtime_exc_t(const char* format, const A1& a1, const Args&... args)
        : runtime_exc_t(format_message_keeping_errno(format, a1, args...)) {}

    runtime_exc_t(const runtime_exc_t&) = default;
    runtime_exc_t& operator=(const runtime_exc_t&) = default;
    ~runtime_exc_t() override;

    // Copy / throw as runtime_exc_t, code kept.
    boost::shared_ptr<exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;
    // The base's byte form, then the code (4-byte little-endian).
    void deserialize(CBufReader& reader) override;
    void serialize(cnt::CBufWriter& writer) const override;

    int get_code() const { return code_; }
    void set_code(int code) { code_ = code; }

    runtime_exc_t& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

private:
    int code_ = 0;
};

}  // namespace exc
