// Environment-style configuration files: KEY=VALUE lines as a shell environment file has them,
// with "#" comments and optionally quoted values. The proxy environment file
// "/etc/kavor-environment" is one:
//
//   # proxies                      a comment
//   https_proxy="http://p:3128"    https_proxy = http://p:3128
//   no_proxy='a,b' # internal      no_proxy = a,b
//   export A                       ignored (no "=")
//
// Line rules (lines are the pieces between "\n"): a line without "=", or with a "#" before its
// first "=", is skipped. The key is the text before the first "=" trimmed of blanks and tabs
// (case and inner blanks kept; it may be empty). The value is the text after it without its
// comment (StripConfigurationComment), then trimmed of every "'" and "\"" at both ends, matched
// or not. A key seen again replaces the earlier value with a warning. Malformed lines never fail
// a parse.
//
// Everything logs to the "configparser" section. No state, no locks: any thread may call these.
#pragma once

#include <string>
#include <unordered_map>

#include "CommonLib/logging/log_section.h"

// Keys to values, compared exactly.
using configuration_map_t = std::unordered_map<std::string, std::string>;

// ParseConfigurationFile, never throwing: a failure writes the warning "Failed to read
// configuration from file \"%1\"." (the path; not the exception) and gives an empty map.
configuration_map_t ReadConfigurationFile(const std::string& path, bool log_parameters) noexcept;
// ReadConfigurationFileText and ParseConfigurationContent under the trace "Configuration file
// [%1] is parsed." (closed without a line on success). A failure ends the trace as failed and
// gets the trace line "Failed to read configuration from file: %1.".
configuration_map_t ParseConfigurationFile(const std::string& path, bool log_parameters);
// The file's bytes. A path that does not exist (links followed) raises exc::runtime_exc_t
// "Configuration file \"%1\" does not exist."; then ReadWholeFile.
std::string ReadConfigurationFileText(const std::string& path);
// The whole file's bytes, NUL bytes included, into `out`. The open and the read fail as the
// standard streams do (std::ios_base::failure; a short read too), a path that is no regular
// file as Boost.Filesystem does, and a size beyond a signed 64-bit count with std::length_error
// "File size exceeds max read size".
void ReadWholeFile(const std::string& path, std::string& out);
// The line rules over `text`. With `log_parameters` every accepted line writes "Parameter [%1]
// with value [%2] has been read."; a repeated key warns "Parameter [%1] is encountered multiple
// times.Value [%2] is replaced with value [%3].". A failure gets the trace line "Failed to parse
// configuration file.".
configuration_map_t ParseConfigurationContent(const std::string& text, bool log_parameters);
// ParseConfigurationContent under the trace "Configuration content is parsed." (ending " ok.");
// a failure gets the trace line "Failed to read configuration from buffer.".
configuration_map_t ParseConfigurationBuffer(const std::string& text, bool log_parameters);
// ParseConfigurationBuffer, never throwing: a failure writes the warning "Failed to read
// configuration from buffer." with the exception and gives an empty map.
configuration_map_t ReadConfigurationBuffer(const std::string& text, bool log_parameters) noexcept;
// One value text without its comment: the comment starts at the first "#" after a closing single
// quote when the text holds an opening and a closing one, else at its first "#" (double quotes do
// not protect a "#"); the rest is trimmed of blanks, tabs, CR and LF.
std::string StripConfigurationComment(const std::string& value);

// The "configparser" log section, made during static initialisation and never freed.
logging::log_section_t& configparser_section();
