// The value of a command-line option that takes a number within a range (a port, a count of log
// files, a size): read from its whole text as the settings file reads it, so that "-1" is no
// port and "20MB" no size, where the options library's own reading would wrap "-1" into the
// largest unsigned value.
//
//   ("set-port", po::value<port_option_t>(), "Set service port.")
//   const uint16_t port = variables["set-port"].as<port_option_t>().value;
//
// A value that does not read is the parser's error "the argument ('-1') for option '--set-port'
// is invalid: it takes a whole number from 1 to 65535", which the dispatch prints with "Try ...
// --help" before any command runs, so nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "CommonLib/text/number_text.h"
#include "service/config/service_config.h"

template <typename T, T Min, T Max>
struct number_option_t {
    T value{};
};

using port_option_t =
    number_option_t<uint16_t, CServiceConfig::kServicePortRange.min, CServiceConfig::kServicePortRange.max>;
using log_count_option_t =
    number_option_t<int32_t, CServiceConfig::kMaxLogCountRange.min, CServiceConfig::kMaxLogCountRange.max>;
using log_size_option_t =
    number_option_t<uint64_t, CServiceConfig::kMaxLogSizeRange.min, CServiceConfig::kMaxLogSizeRange.max>;

// The parser's error for a value that does not read; the library fills in the option's name.
class invalid_number_option_t : public boost::program_options::error_with_option_name {
public:
    invalid_number_option_t(const std::string& value, const std::string& takes)
        : error_with_option_name(
              "the argument ('%value%') for option '%canonical_option%' is invalid: it takes " + takes) {
        set_substitute("value", value);
    }
};

// Boost.Program_options' reading of the option's text (found by argument-dependent lookup).
template <typename T, T Min, T Max>
void validate(boost::any& out, const std::vector<std::string>& values, number_option_t<T, Min, Max>*, int) {
    boost::program_options::validators::check_first_occurrence(out);
    const std::string& text = boost::program_options::validators::get_single_string(values);
    T value{};
    if (!util::parse_decimal(text, value) || value < Min || value > Max) {
        throw invalid_number_option_t(
            text, "a whole number from " + util::to_string(Min) + " to " + util::to_string(Max));
    }
    out = number_option_t<T, Min, Max>{value};
}
