#include "plugin/client/hqs_busy_exc.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/mem_stream.h"
#include "plugin/client/session_log_severity.h"

namespace plug_common {
namespace exceptions {

namespace {

const char kBusyMessage[] = "Kavor Backup Server is being overloaded. Request should be retried later.";

}  // namespace

CHqsBusyExc::CHqsBusyExc(int32_t awaitTimeMs) : exc::exc_base_t(kBusyMessage), awaitTimeMs_(awaitTimeMs) {}

CHqsBusyExc::~CHqsBusyExc() = default;

boost::shared_ptr<exc::exc_base_t> CHqsBusyExc::clone() const {
    return boost::make_shared<CHqsBusyExc>(*this);
}

void CHqsBusyExc::raise() const {
    throw CHqsBusyExc(*this);
}

exc::exception_payload_t CHqsBusyExc::CSerializer::serialize(const std::exception& e) const {
    const auto* busy = dynamic_cast<const CHqsBusyExc*>(&e);
    if (busy == nullptr) {
        return exc::exception_payload_t();
    }
    const auto value = static_cast<uint64_t>(static_cast<int64_t>(busy->GetAwaitTimeMs()));
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    io::mem_stream_tt<cnt::array_t<char>> out;
    io::write_exact(out, bytes, sizeof bytes);
    return out.get_buffer();
}

void CHqsBusyExc::CSerializer::rethrow(const exc::exception_payload_t& payload) const {
    try {
        io::mem_stream_tt<cnt::array_t<char>> in(payload ? payload
                                                         : boost::make_shared<cnt::array_t<char>>());
        uint8_t bytes[8] = {};
        io::read_exact(in, bytes, sizeof bytes);
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        throw CHqsBusyExc(NarrowToInt32(value));
    } catch (const CHqsBusyExc&) {
        throw;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize CHqsBusyExc.", e);
    }
}

}  // namespace exceptions
}  // namespace plug_common
