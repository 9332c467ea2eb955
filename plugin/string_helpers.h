// Small text services of the backup-server client: a GUID derived from a text, path texts in
// UTF-8 and wide form, the first line of an exception, quoting of command-line arguments, and the
// host name that never throws:
//
//   plug_common::CalculateStringMd5("abc");           // {98500190-d23c-b04f-d696-3f7d28e17f72}
//   plug_common::QuoteArgument("a b");                // "\"a b\""
//   plug_common::ExceptionToLines(e);                 // the first line of e.what()
//
// No state of their own; any thread may call them.
#pragma once

#include <exception>
#include <string>

#include "CommonLib/text/guid.h"

namespace plug_common {

// The GUID of the MD5 digest of the text's bytes, read in the exchange layout (Data1 to Data3
// little-endian). Failures get the trace line "Unable to generate guid from string [%1]".
guid::guid_t CalculateStringMd5(const std::string& text);

// Native (environment locale) text to UTF-8 / to wide text, as Boost.Filesystem converts paths;
// a conversion error raises Boost.Filesystem's error.
std::string PathToUtf8(const std::string& path);
std::wstring PathToWide(const std::string& path);

// The first line of the exception's text ("" for none); the whole text when splitting fails.
std::string ExceptionToLines(const std::exception& e);
// The exception's text, or `fallback` when it has none.
std::string GetExceptionText(const std::exception& e, const std::string& fallback);

// Without one enclosing pair of double quotes (a lone '"' gives ""); otherwise unchanged.
std::string StripQuotes(const std::string& text);
// A text holding a blank or a double quote, quoted for a command line: enclosed in double
// quotes, each inner one written as backslash and double quote; backslashes stay as they are.
// Other texts unchanged.
std::string QuoteArgument(const std::string& text);

// io::net::GetHostName(canonical); a failure is logged as the error "Failed to get hostname,
// canonical requested: %1" ("1" or "0") on "plugin_common" and gives "".
std::string TryGetHostName(bool canonical);

}  // namespace plug_common
