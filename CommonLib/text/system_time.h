// SYSTEMTIME: the Windows-style broken-down time that both date-time values convert to and
// from: eight unsigned 16-bit fields, the full year and months 1..12 (unlike struct tm).
//
//   const SYSTEMTIME st = {2024, 3, 0, 5, 7, 8, 9, 250};   // 2024-03-05 07:08:09.250
//
// A plain aggregate; the day of week is ignored on input.
#pragma once

#include <cstdint>

struct SYSTEMTIME {
    uint16_t wYear;          // full year, e.g. 2024
    uint16_t wMonth;         // 1..12
    uint16_t wDayOfWeek;     // 0 = Sunday; ignored on input
    uint16_t wDay;           // 1..31
    uint16_t wHour;          // 0..23
    uint16_t wMinute;        // 0..59
    uint16_t wSecond;        // 0..59
    uint16_t wMilliseconds;  // 0..999
};
