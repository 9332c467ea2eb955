// lin::CDLOpenExc: the failure of the dynamic loader (dlopen, dlsym, dlclose) with the
// loader's own text, raised by the library functions (library_functions.h):
//
//   "Failed to open library [/usr/lib/libzfs.so]: libzfs.so: cannot open shared object file: No such file or
//   directory."
//
// lin::CDLOpenExc::CSerializer is its exception-blob kind: the payload is a u32 length
// (little-endian) and the exception's plain text. Nothing registers it by default, so the
// transport carries a CDLOpenExc like its base classes unless a program adds it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exception_type_serializer.h"
#include "CommonLib/errors/runtime_exc.h"

namespace lin {

class CDLOpenExc : public exc::runtime_exc_t {
public:
    // No lines.
    CDLOpenExc();
    // One message line.
    explicit CDLOpenExc(const std::string& message);
    // One message line formatted from `format` ("%1" ... and "{}"), errno kept.
    CDLOpenExc(const char* format, const std::string& a1);
    CDLOpenExc(const char* format, const std::string& a1, const std::string& a2);
    CDLOpenExc(const char* format, const std::string& a1, const std::string& a2, const std::string& a3);
    CDLOpenExc(const char* format, const std::string& a1, const std::string& a2, const std::string& a3,
               const std::string& a4);
    CDLOpenExc(const char* format, uint32_t a1);
    CDLOpenExc(const CDLOpenExc&) = default;
    CDLOpenExc& operator=(const CDLOpenExc&) = default;
    ~CDLOpenExc() override;

    // Copy / throw as CDLOpenExc, code kept.
    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CDLOpenExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

    class CSerializer : public exc::exception_type_serializer_t, public exc::exception_type_deserializer_t {
    public:
        // The payload of a CDLOpenExc; empty for any other exception. A text of 4 GiB or more
        // raises the cast error "Unable to cast value from [m] to [j]. Value: [%3]".
        exc::exception_payload_t serialize(const std::exception& e) const override;
        // Throws a CDLOpenExc whose one message line is the payload's text. A damaged payload
        // raises the stream's error with the trace line "Failed to deserialize CPostgresExc.".
        // The heap form (Deserialize) is the base's: not implemented.
        [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override;
    };
};

}  // namespace lin
