#include "CommonLib/files/posix_file_security.h"

#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/record_io.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/text/hex_text.h"
#include "CommonLib/threads/posix_paths.h"

namespace posix {
namespace {

const char kHeader[3] = {'N', 'I', 'X'};
constexpr size_t kBlobSize = 27;

uint64_t u64_at(const std::vector<uint8_t>& blob, size_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, blob.data() + offset, sizeof value);
    return value;
}

}  // namespace

posix_file_security::posix_file_security(uint32_t owner, uint32_t group, uint32_t mode)
    : owner_(owner), group_(group), mode_(mode) {}

boost::shared_ptr<posix_file_security> posix_file_security::GetFileSecurity(const std::string& path) {
    try {
        const uint32_t owner = posix::get_owner_uid(path);
        const uint32_t group = posix::get_owner_gid(path);
        const uint32_t mode = posix::get_file_mode(path);
        return boost::make_shared<posix_file_security>(owner, group, mode);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("posix_file_security failed to get file security, path: %1", path, e);
    }
}

void posix_file_security::Apply(const std::string& path) const {
    try {
        posix::set_file_owner(path, owner_, group_);
        posix::set_file_mode(path, mode_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("posix_file_security failed to apply security for file: %1.", path, e);
    }
}

size_t posix_file_security::Size() {
    return kBlobSize;
}

std::vector<uint8_t> posix_file_security::Serialize() const {
    try {
        io::mem_stream_tt<cnt::array_t<char>> stream;
        util::detail::write_bytes(stream, kHeader, sizeof kHeader);
        util::detail::write_u64(stream, owner_);
        util::detail::write_u64(stream, group_);
        util::detail::write_u64(stream, mode_);
        const boost::shared_ptr<cnt::array_t<char>> bytes = stream.get_buffer();
        return std::vector<uint8_t>(bytes->begin(), bytes->end());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("posix_file_security failed to serialize.", e);
    }
}

boost::shared_ptr<posix_file_security> posix_file_security::Deserialize(const std::vector<uint8_t>& blob) {
    try {
        if (blob.size() != kBlobSize) {
            throw exc::runtime_exc_t("Invalid security buffer size: %1 != %2", blob.size(), kBlobSize);
        }
        if (std::memcmp(blob.data(), kHeader, sizeof kHeader) != 0) {
            throw exc::runtime_exc_t("Invalid security buffer data, header: %1 %2 %3.",
                                     util::byte_to_hex(blob[0]), util::byte_to_hex(blob[1]),
                                     util::byte_to_hex(blob[2]));
        }
        return boost::make_shared<posix_file_security>(static_cast<uint32_t>(u64_at(blob, 3)),
                                                       static_cast<uint32_t>(u64_at(blob, 11)),
                                                       static_cast<uint32_t>(u64_at(blob, 19)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("posix_file_security failed to deserialize.", e);
    }
}

}  // namespace posix
