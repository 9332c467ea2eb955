#include "plugin/client/session_log_severity.h"

#include <limits>
#include <map>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"

namespace plug_common {

namespace {

const std::map<ESessionLogSeverity, std::string> kSeverityTexts = {
    {ESessionLogSeverity::Processing, "processing"},
    {ESessionLogSeverity::Info, "info"},
    {ESessionLogSeverity::Warn, "warn"},
    {ESessionLogSeverity::Error, "error"},
};

}  // namespace

std::string SessionLogSeverityToString(ESessionLogSeverity severity) {
    const auto found = kSeverityTexts.find(severity);
    if (found == kSeverityTexts.end()) {
        throw exc::runtime_exc_t("Invalid severity value.");
    }
    return found->second;
}

ESessionLogSeverity SessionLogSeverityFromString(const std::string& text) {
    for (const auto& entry : kSeverityTexts) {
        if (entry.second == text) {
            return entry.first;
        }
    }
    throw exc::runtime_exc_t("Invalid severity value string [%1].", text);
}

int32_t NarrowToInt32(uint64_t value) {
    const auto as_signed = static_cast<int64_t>(value);
    if (as_signed < std::numeric_limits<int32_t>::min() || as_signed > std::numeric_limits<int32_t>::max()) {
        exc::throw_cast_error<uint64_t, int32_t>(value);
    }
    return static_cast<int32_t>(as_signed);
}

}  // namespace plug_common
