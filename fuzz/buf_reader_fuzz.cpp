// The buffer reader over a blob from a peer: a sequence of typed reads chosen by the first
// bytes of the input over the rest. No read passes the end, and no length makes the reader
// reserve more than the bytes it holds.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/buf_reader.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const std::string ops = in.piece();
    const std::string body = in.rest();
    const auto buffer = boost::make_shared<cnt::array_t<char>>(body.begin(), body.end());
    // The default maximum is read from the agent options; a small fixed one is what a peer
    // meets in a test.
    CBufReader reader(buffer, 1 << 20);
    fuzz_support::allocation_watch_t watch;
    try {
        for (const char op : ops) {
            const uint64_t before = reader.GetPosition();
            switch (static_cast<uint8_t>(op) % 8) {
                case 0:
                    reader.ReadBool();
                    break;
                case 1:
                    reader.ReadInt32();
                    break;
                case 2:
                    reader.ReadInt64();
                    break;
                case 3:
                    reader.ReadUInt32();
                    break;
                case 4: {
                    const std::string text = reader.ReadString();
                    KAVOR_FUZZ_CHECK(text.size() + 4 <= reader.GetPosition() - before);
                    break;
                }
                case 5: {
                    std::vector<char> out;
                    reader.ReadBinary(out);
                    KAVOR_FUZZ_CHECK(out.size() + 4 == reader.GetPosition() - before);
                    break;
                }
                case 6: {
                    char room[16];
                    const uint64_t n = reader.ReadBinary(room, sizeof room);
                    KAVOR_FUZZ_CHECK(n <= sizeof room);
                    break;
                }
                default: {
                    uint64_t count = 0;
                    const char* view = reader.ReadBinary(count);
                    KAVOR_FUZZ_CHECK(view >= buffer->data() &&
                                     view + count <= buffer->data() + buffer->size());
                    break;
                }
            }
            KAVOR_FUZZ_CHECK(reader.GetPosition() <= body.size());
        }
    } catch (const exc::exc_base_t&) {
    }
    KAVOR_FUZZ_CHECK(watch.largest() <= (size_t{1} << 16) + 2 * size);
    return 0;
}
