#include "CommonLib/threads/dl_open_exc.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/value_encodings.h"

namespace lin {

CDLOpenExc::CDLOpenExc() = default;

CDLOpenExc::CDLOpenExc(const std::string& message) : runtime_exc_t(message) {}

CDLOpenExc::CDLOpenExc(const char* format, const std::string& a1) : runtime_exc_t(format, a1) {}

CDLOpenExc::CDLOpenExc(const char* format, const std::string& a1, const std::string& a2)
    : runtime_exc_t(format, a1, a2) {}

CDLOpenExc::CDLOpenExc(const char* format, const std::string& a1, const std::string& a2,
                       const std::string& a3)
    : runtime_exc_t(format, a1, a2, a3) {}

CDLOpenExc::CDLOpenExc(const char* format, const std::string& a1, const std::string& a2,
                       const std::string& a3, const std::string& a4)
    : runtime_exc_t(format, a1, a2, a3, a4) {}

CDLOpenExc::CDLOpenExc(const char* format, uint32_t a1) : runtime_exc_t(format, a1) {}

CDLOpenExc::~CDLOpenExc() = default;

boost::shared_ptr<exc::exc_base_t> CDLOpenExc::clone() const {
    return boost::make_shared<CDLOpenExc>(*this);
}

void CDLOpenExc::raise() const {
    throw CDLOpenExc(*this);
}

exc::exception_payload_t CDLOpenExc::CSerializer::serialize(const std::exception& e) const {
    const CDLOpenExc* dl = dynamic_cast<const CDLOpenExc*>(&e);
    if (dl == nullptr) {
        return exc::exception_payload_t();
    }
    io::mem_stream_tt<cnt::array_t<char>> out;
    io::write_length_prefixed_string(out, dl->plain_text());
    return out.get_buffer();
}

void CDLOpenExc::CSerializer::rethrow(const exc::exception_payload_t& payload) const {
    try {
        io::mem_stream_tt<cnt::array_t<char>> in(payload ? payload
                                                         : boost::make_shared<cnt::array_t<char>>());
        std::string text;
        io::read_length_prefixed_string(in, text);
        throw CDLOpenExc(text);
    } catch (const CDLOpenExc&) {
        throw;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize CPostgresExc.", e);
    }
}

}  // namespace lin
