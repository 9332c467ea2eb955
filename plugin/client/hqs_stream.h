// plug_common::CHqsStream: the frame layer of a connection to the central backup server. MTL
// command documents travel over the connection's byte device in length-prefixed frames, one
// document per frame (the frame of mtl/utility/mtl_frame.h: a little-endian u32 length, then the
// text):
//
//   plug_common::CHqsStream stream(tls_device);
//   stream.WriteMessage(command_xml);            // one frame, flushed
//   const std::string reply = stream.ReadMessage();
//
// ReadMessage reads on over partial reads until the frame is whole and fails only at the end of
// the stream: fewer than 4 length bytes raise exc::runtime_exc_t "Failed to retrieve value from
// the binary stream: received less bytes (%1) than expected (%2)." (%2 = 4); a length above
// 0x40000000 (or negative as a signed number) exceptions::CHqsStreamExc "MTL command size more
// than 1 GB"; a payload cut short exc::runtime_exc_t "Unable to read data from stream". A write
// of 4 GiB or more raises range_cast's error. Writes collect in a 1 MiB cache that each frame
// flushes; reads go straight to the device. No attached payloads: ReadBinary is empty,
// WriteBinary and Flush do nothing, SupportsFeature answers false.
//
// The streams of one connection share its device; one thread uses a stream at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/mtl_stream.h"

namespace plug_common {

class CHqsStream : public mtl::CMTLStream {
public:
    explicit CHqsStream(const boost::shared_ptr<io::io_dev_t>& device);
    ~CHqsStream() override;

    std::string ReadMessage() override;
    void WriteMessage(const std::string& text) override;
    void Flush() override;
    std::vector<char> ReadBinary() override;
    void WriteBinary(const void* data, size_t size) override;
    bool SupportsFeature(int feature) override;

private:
    io::buffered_bin_stream_tt stream_;
};

}  // namespace plug_common
