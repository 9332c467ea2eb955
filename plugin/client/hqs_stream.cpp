#include "plugin/client/hqs_stream.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "mtl/utility/mtl_frame.h"
#include "plugin/client/hqs_exceptions.h"

namespace plug_common {

CHqsStream::CHqsStream(const boost::shared_ptr<io::io_dev_t>& device) : stream_(device) {}

CHqsStream::~CHqsStream() = default;

std::string CHqsStream::ReadMessage() {
    static const mtl::utility::mtl_frame_errors_t errors{
        [](uint64_t received) { io::detail::throw_short_read(received, 4); },
        [] { throw exceptions::CHqsStreamExc("MTL command size more than 1 GB"); },
        [] { throw exc::runtime_exc_t("Unable to read data from stream"); }};
    const std::vector<char> bytes = mtl::utility::read_mtl_frame(stream_, errors);
    return std::string(bytes.begin(), bytes.end());
}

void CHqsStream::WriteMessage(const std::string& text) {
    mtl::utility::write_mtl_frame(stream_, text.data(), text.size());
}

void CHqsStream::Flush() {}

std::vector<char> CHqsStream::ReadBinary() {
    return {};
}

void CHqsStream::WriteBinary(const void*, size_t) {}

bool CHqsStream::SupportsFeature(int) {
    return false;
}

}  // namespace plug_common
