// Command frames of the MTL protocol as they arrive: the command or the result document, the
// argument document and a binary payload, given as the pieces of the input between zero bytes
// (the first byte chooses command or result and whether the stream carries payloads). A frame
// is refused with the library's error or read; what was read writes out as a frame that reads
// back and writes out the same again.
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/script_stream.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"

namespace {

using fuzz_support::script_stream_t;

template <typename Frame>
void check(const mtl::CMtlFeatureSet& features, bool binary, const std::string& input) {
    script_stream_t stream(binary);
    stream.incoming = fuzz_support::split_at_zero(input);
    typename Frame::ptr_t frame;
    script_stream_t out(binary);
    try {
        frame = Frame::Create(features, stream);
        frame->Write(features, out);
    } catch (const exc::exc_base_t&) {
        return;
    }
    script_stream_t back(binary);
    back.incoming.assign(out.written.begin(), out.written.end());
    const typename Frame::ptr_t copy = Frame::Create(features, back);
    KAVOR_FUZZ_CHECK(back.incoming.empty());
    script_stream_t again(binary);
    copy->Write(features, again);
    KAVOR_FUZZ_CHECK(again.written == out.written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const uint8_t mode = in.byte();
    const std::string frames = in.rest();
    const bool binary = (mode & 2) != 0;
    const mtl::CMtlFeatureSet::ptr_t features =
        (mode & 4) ? mtl::CMtlFeatureSet::CreateDefault() : mtl::CMtlFeatureSet::CreateLocal();
    if (mode & 1) {
        check<mtl::CMTLCommandResult>(*features, binary, frames);
    } else {
        check<mtl::CMTLCommand>(*features, binary, frames);
    }
    return 0;
}
