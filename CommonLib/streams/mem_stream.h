// io::mem_stream_tt<B>: a binary stream over a memory device (mem_dev.h), so that values are
// serialised into a byte array through the same encoders as channels, or read back from a
// received array:
//
//   io::mem_stream_tt<cnt::array_t<char>> out;
//   io::write_string(out, "abc");
//   boost::shared_ptr<cnt::array_t<char>> blob = out.get_buffer();   // exactly the bytes written
//
//   io::mem_stream_tt<cnt::array_t<char>> in(blob);
//   const std::string text = io::read_string(in);
//
// No lock: one thread uses a stream at a time.
#pragma once

#include <cstdint>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <utility>

#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/mem_dev.h"

namespace io {

namespace detail {
[[noreturn]] void throw_not_mem_dev();
}  // namespace detail

template <typename B>
class mem_stream_tt : public binary_stream_tt {
public:
    // Over a new memory device with a new empty buffer.
    mem_stream_tt() : binary_stream_tt(boost::make_shared<mem_dev_tt<B>>()) {}
    // Over a new memory device on `buffer` (shared, not copied), position 0.
    explicit mem_stream_tt(boost::shared_ptr<B> buffer)
        : binary_stream_tt(boost::make_shared<mem_dev_tt<B>>(std::move(buffer))) {}

    // The accessors raise exc::runtime_exc_t "Failed to cast binary stream device to memory RW
    // device object." when the device is not a memory device of kind B (a guard only).
    boost::shared_ptr<B> get_buffer() const { return get_mem_dev()->get_buffer(); }
    boost::shared_ptr<mem_dev_tt<B>> get_mem_dev() const {
        boost::shared_ptr<mem_dev_tt<B>> dev = boost::dynamic_pointer_cast<mem_dev_tt<B>>(stream_dev());
        if (!dev) {
            detail::throw_not_mem_dev();
        }
        return dev;
    }
    uint64_t remaining() const { return get_mem_dev()->remaining(); }
};

}  // namespace io
