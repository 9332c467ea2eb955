// SVersion: the system's four-part version number (Major.Minor.Build.Revision, 16 bits each),
// compared part by part, printed "%1.%2.%3.%4", parsed with blanks, commas and dots alike as
// separators:
//
//   SVersion::Parse("1.2,3 4") == SVersion(1, 2, 3, 4);   // true
//   SVersion(7, 1, 0, 0).ToString();                       // "7.1.0.0"
//   SVersion::Parse("7") < SVersion::Parse("7.1");         // true
//
// A plain value type: no state but the four parts, any thread.
#pragma once

#include <cstdint>
#include <string>

struct SVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Build = 0;
    uint16_t Revision = 0;

    // 0.0.0.0.
    SVersion() = default;
    SVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision);

    // SVersion(Parse(text)); throws as Parse.
    static SVersion FromString(const std::string& text);
    // The version of `text`: split at every " ", "," and "." (adjacent separators give an
    // empty part), at most four parts, each read by from_text<unsigned short> (strtoul rules:
    // leading blanks and a sign accepted, reading stops at the first non-digit); parts not
    // given stay 0 ("7" is 7.0.0.0). Failures, each with the trace line
    // "SVersion: Failed to parse string [<text>].":
    //   empty text              "String is empty."
    //   no or five+ parts       "Invalid string [<text>] format."
    //   a part without digits   "Cannot convert string value to unsigned integer. Given string: [<part>]."
    //   a part above 65535      "Unable to cast value from [j] to [t]. Value: [<value>]"
    static SVersion Parse(const std::string& text);
    // Parse into `out` and true; for a bad text the exception is logged as an error on the
    // general log section, `out` is unchanged and the result is false. Never throws for a
    // bad text.
    static bool TryParse(const std::string& text, SVersion& out);

    // "%1.%2.%3.%4" in decimal without leading zeros.
    std::string ToString() const;
    bool IsNull() const { return Major == 0 && Minor == 0 && Build == 0 && Revision == 0; }
    // -1, 0 or 1: Major first, then Minor, Build and Revision.
    int Compare(const SVersion& other) const;
    bool IsSameMajorMinor(const SVersion& other) const {
        return Major == other.Major && Minor == other.Minor;
    }

    bool operator<(const SVersion& other) const { return Compare(other) < 0; }
    bool operator>(const SVersion& other) const { return Compare(other) > 0; }
    bool operator<=(const SVersion& other) const { return Compare(other) <= 0; }
    bool operator>=(const SVersion& other) const { return Compare(other) >= 0; }
    bool operator==(const SVersion& other) const { return Compare(other) == 0; }
    bool operator!=(const SVersion& other) const { return Compare(other) != 0; }
};
