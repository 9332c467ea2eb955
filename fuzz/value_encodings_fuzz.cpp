// Values on a binary stream as a peer sends them: blobs (stored or deflated), strings, UTF-16
// strings and length-prefixed strings, read one after another as the first byte chooses. A
// value read is written again and reads back the same; no length word makes a reader reserve
// memory beyond what the bytes really give.
#include <cstdint>
#include <string>

#include <utf8.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/value_encodings.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;

// The most memory a value read from `size` input bytes may take in one piece: what deflate can
// give for them (about 1032:1) twice over, beside a fixed piece.
size_t allowed_for(size_t size) {
    return (size_t{4} << 20) + 2100 * size;
}

// The memory device takes no empty buffer: no bytes is a stream of its own.
mem_stream_t stream_of(const std::string& bytes) {
    if (bytes.empty()) {
        return mem_stream_t();
    }
    return mem_stream_t(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
}

std::string bytes_of(const mem_stream_t& stream) {
    const byte_array_t& b = *stream.get_buffer();
    return std::string(b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const uint8_t ops = in.byte();
    mem_stream_t stream = stream_of(in.rest());
    // Readers of the same stream, one after another: the op bits choose, two bits each.
    for (int shift = 0; shift < 8; shift += 2) {
        const int op = (ops >> shift) & 3;
        std::string value;
        {
            fuzz_support::allocation_watch_t watch;
            try {
                switch (op) {
                    case 0: {
                        const boost::shared_ptr<byte_array_t> blob = io::read_blob(stream);
                        KAVOR_FUZZ_CHECK(blob);
                        value.assign(blob->begin(), blob->end());
                        break;
                    }
                    case 1:
                        value = io::read_string(stream);
                        break;
                    case 2:
                        value = io::read_utf16_string(stream);
                        break;
                    default:
                        io::read_length_prefixed_string(stream, value);
                        break;
                }
            } catch (const exc::exc_base_t&) {
                KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(size));
                return 0;
            } catch (const utf8::exception&) {  // a bad UTF-16 text in read_utf16_string
                KAVOR_FUZZ_CHECK(op == 2);
                return 0;
            }
            KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(size));
        }
        // What was read, written again, reads back the same.
        mem_stream_t out;
        switch (op) {
            case 0:
                io::write_blob(out, boost::make_shared<byte_array_t>(value.begin(), value.end()));
                break;
            case 2:
                io::write_utf16_string(out, value);
                break;
            default:
                io::write_string(out, value);
                break;
        }
        mem_stream_t back = stream_of(bytes_of(out));
        std::string again;
        if (op == 0) {
            const boost::shared_ptr<byte_array_t> blob = io::read_blob(back);
            again.assign(blob->begin(), blob->end());
        } else if (op == 2) {
            again = io::read_utf16_string(back);
        } else {
            again = io::read_string(back);
        }
        KAVOR_FUZZ_CHECK(again == value);
    }
    return 0;
}
