// netlib::CHttpErrorInfo: an HTTP library failure turned into the texts that the downloader logs
// and throws, with markers that decide whether a failure counts:
//
//   catch (const web::http::http_exception& e) {
//       netlib::CHttpErrorInfo info(e);
//       info.ToString();     // "HTTP exception: Connection timed out, error code: 110"
//   }
//
// A cancelled exchange (operation canceled, 125) is reported as a time-out (110) with the C
// library's text for it: the library cancels a request when its time-out passes. A plain value;
// one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_set>

#include <boost/optional.hpp>

#include <cpprest/http_msg.h>

#include "CommonLib/errors/runtime_exc.h"

namespace netlib {

class CHttpErrorInfo {
public:
    // Default verdict true; the code of the error's default condition; what() without its
    // trailing "\r" and "\n".
    explicit CHttpErrorInfo(const web::http::http_exception& e);
    // Default verdict false, no code, what() unchanged.
    explicit CHttpErrorInfo(const std::exception& e);

    // "HTTP exception: <message>, error code: <code>" with a code, else "Generic HTTP exception:
    // <message>".
    std::string ToString() const;
    // An exc::runtime_exc_t of ToString().
    exc::runtime_exc_t ToException() const;
    // The code; without one exc::runtime_exc_t "Parameter is not available. Type: [std::errc]".
    std::errc GetErrorCode() const;
    bool HasErrorCode() const { return static_cast<bool>(errorCode_); }
    const std::string& GetMessage() const { return message_; }

    // Add ": <code>:" to the false / true markers.
    void AddFalseMarker(int32_t code);
    void AddTrueMarker(int32_t code);
    // False when a false marker occurs in the message, else true when a true marker does, else
    // the default verdict.
    bool MatchVerdict() const;

private:
    std::unordered_set<std::string> falseMarkers_;
    std::unordered_set<std::string> trueMarkers_;
    bool defaultVerdict_ = false;
    boost::optional<int32_t> errorCode_;
    std::string message_;
};

}  // namespace netlib
