/*
 * Parses, prints and compares version numbers made of four 16-bit fields. Parse does the work for
 * both FromString and TryParse: the first lets its exceptions through, the second logs them and
 * returns false.
 */
#include "CommonLib/text/version.h"

#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/from_text.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

SVersion::SVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision)
    : Major(major), Minor(minor), Build(build), Revision(revision) {}

SVersion SVersion::FromString(const std::string& text) {
    return Parse(text);
}

SVersion SVersion::Parse(const std::string& text) {
    try {
        if (text.empty()) {
            throw exc::runtime_exc_t("String is empty.");
        }
        std::vector<std::string> parts;
        // Adjacent separators are not merged, so "1, 2" splits into "1", "" and "2", and the empty
        // part takes up a field position.
        boost::algorithm::split(parts, text, boost::algorithm::is_any_of(" ,."));
        if (parts.empty() || parts.size() > 4) {
            throw exc::runtime_exc_t(format_message_keeping_errno("Invalid string [%1] format.", text));
        }
        SVersion version;
        // The order of the pointers ties each part to its field; a text with fewer parts leaves
        // the later fields as the default constructor set them.
        uint16_t* const fields[] = {&version.Major, &version.Minor, &version.Build, &version.Revision};
        for (size_t i = 0; i < parts.size(); ++i) {
            unsigned short value = 0;
            from_text<unsigned short>(parts[i], value);
            *fields[i] = value;
        }
        return version;
    } catch (const std::exception& e) {
        // The two errors thrown above pass through here as well, so they also get the message with
        // the source text.
        exc::rethrow_with_trace("%1: Failed to parse string [%2].", std::string("SVersion"), text, e);
    }
}

bool SVersion::TryParse(const std::string& text, SVersion& out) {
    try {
        // The assignment happens only once Parse has returned, so `out` keeps its old value on
        // failure.
        out = Parse(text);
        return true;
    } catch (const std::exception& e) {
        logging::general_section().error_exception(e);
        return false;
    }
}

std::string SVersion::ToString() const {
    return format_positional("%1.%2.%3.%4", stream_to_text<unsigned long>(Major),
                             stream_to_text<unsigned long>(Minor), stream_to_text<unsigned long>(Build),
                             stream_to_text<unsigned long>(Revision));
}

int SVersion::Compare(const SVersion& other) const {
    const uint16_t mine[] = {Major, Minor, Build, Revision};
    const uint16_t theirs[] = {other.Major, other.Minor, other.Build, other.Revision};
    for (size_t i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) {
            return mine[i] < theirs[i] ? -1 : 1;
        }
    }
    return 0;
}
