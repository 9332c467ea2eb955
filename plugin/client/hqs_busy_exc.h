// plug_common::exceptions::CHqsBusyExc: the central server answered "ServerTooBusy" and asks
// the client to wait AwaitTimeMs milliseconds before it retries. Its message line is the fixed
// "Kavor Backup Server is being overloaded. Request should be retried later." (the wait is not
// part of it); clone and raise keep the class and the wait.
//
// CSerializer is its exception-blob kind: the payload is the wait sign-extended to a signed
// 64-bit little-endian integer, exactly 8 bytes. Nothing registers it.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exception_type_serializer.h"

namespace plug_common {
namespace exceptions {

class CHqsBusyExc : public exc::exc_base_t {
public:
    explicit CHqsBusyExc(int32_t awaitTimeMs);
    CHqsBusyExc(const CHqsBusyExc&) = default;
    CHqsBusyExc& operator=(const CHqsBusyExc&) = default;
    ~CHqsBusyExc() override;

    int32_t GetAwaitTimeMs() const { return awaitTimeMs_; }

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    class CSerializer : public exc::exception_type_serializer_t, public exc::exception_type_deserializer_t {
    public:
        // The 8 bytes of a CHqsBusyExc; empty for any other exception.
        exc::exception_payload_t serialize(const std::exception& e) const override;
        // Throws a CHqsBusyExc with the payload's wait. A short payload, or a value outside the
        // signed 32-bit range (the cast error "Unable to cast value from [m] to [i]. Value:
        // [%3]"), raises its error with the trace line "Failed to deserialize CHqsBusyExc.".
        [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override;
    };

private:
    int32_t awaitTimeMs_;
};

}  // namespace exceptions
}  // namespace plug_common
