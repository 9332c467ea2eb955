// plug_common::ESessionLogSeverity: the severity of a message that the client hands to the
// central server for its session log, with its fixed texts (1 "processing", 2 "info", 3 "warn",
// 4 "error"). The table is built before main runs and only read afterwards: no lock.
//
//   SessionLogSeverityToString(plug_common::ESessionLogSeverity::Error)   // "error"
#pragma once

#include <cstdint>
#include <string>

namespace plug_common {

enum class ESessionLogSeverity : int32_t { Processing = 1, Info = 2, Warn = 3, Error = 4 };

// The severity's text; a value outside the table raises exc::runtime_exc_t
// "Invalid severity value.".
std::string SessionLogSeverityToString(ESessionLogSeverity severity);
// The severity whose text equals `text` byte for byte (case-sensitive); none raises
// exc::runtime_exc_t "Invalid severity value string [%1].".
ESessionLogSeverity SessionLogSeverityFromString(const std::string& text);

// The value as a signed 32-bit integer when, read as a signed 64-bit number, it lies in that
// range (so sign-extended 32-bit values come back unchanged); otherwise the cast error
// exc::CRuntimeExcWithStack "Unable to cast value from [m] to [i]. Value: [%3]" (%3 the value as
// unsigned decimal).
int32_t NarrowToInt32(uint64_t value);

}  // namespace plug_common
