#include "NetLib/netlib/http_error_info.h"

#include <cerrno>

#include "CommonLib/text/process_basics.h"

namespace netlib {

CHttpErrorInfo::CHttpErrorInfo(const web::http::http_exception& e)
    : defaultVerdict_(true),
      errorCode_(e.error_code().default_error_condition().value()),
      message_(e.what()) {
    while (!message_.empty() && (message_.back() == '\r' || message_.back() == '\n')) {
        message_.pop_back();
    }
    if (*errorCode_ == ECANCELED) {
        errorCode_ = ETIMEDOUT;
        message_ = std::generic_category().message(ETIMEDOUT);
    }
}

CHttpErrorInfo::CHttpErrorInfo(const std::exception& e) : message_(e.what()) {}

std::string CHttpErrorInfo::ToString() const {
    if (errorCode_) {
        return format_message("HTTP exception: %1, error code: %2", message_, *errorCode_);
    }
    return format_message("Generic HTTP exception: %1", message_);
}

exc::runtime_exc_t CHttpErrorInfo::ToException() const {
    return exc::runtime_exc_t(ToString());
}

std::errc CHttpErrorInfo::GetErrorCode() const {
    if (!errorCode_) {
        throw exc::runtime_exc_t("Parameter is not available. Type: [%1]",
                                 DemangleTypeName(typeid(std::errc).name()));
    }
    return static_cast<std::errc>(*errorCode_);
}

void CHttpErrorInfo::AddFalseMarker(int32_t code) {
    falseMarkers_.insert(": " + std::to_string(code) + ":");
}

void CHttpErrorInfo::AddTrueMarker(int32_t code) {
    trueMarkers_.insert(": " + std::to_string(code) + ":");
}

bool CHttpErrorInfo::MatchVerdict() const {
    for (const auto& marker : falseMarkers_) {
        if (message_.find(marker) != std::string::npos) {
            return false;
        }
    }
    for (const auto& marker : trueMarkers_) {
        if (message_.find(marker) != std::string::npos) {
            return true;
        }
    }
    return defaultVerdict_;
}

}  // namespace netlib
