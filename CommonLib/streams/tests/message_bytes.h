// What the message tests share: a fresh buffer pool, bytes as spaced hex, and a memory stream
// that reads given bytes.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/text/hex_text.h"

namespace test_support {

using message_bytes_t = cnt::array_t<char>;
using message_stream_t = io::mem_stream_tt<message_bytes_t>;

inline boost::shared_ptr<io::block::bufs_pool_t> new_pool() {
    return boost::make_shared<io::block::bufs_pool_t>();
}

inline std::string spaced_hex(const std::string& bytes) {
    return util::bytes_to_hex_spaced(bytes.size(), bytes.data());
}

// A stream positioned at the first of `bytes`.
inline message_stream_t stream_of(const std::string& bytes) {
    return message_stream_t(boost::make_shared<message_bytes_t>(bytes.begin(), bytes.end()));
}

}  // namespace test_support
