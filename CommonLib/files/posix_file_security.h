// posix::posix_file_security: owner, group and permission bits of a file, carried as a fixed
// 27-byte blob (the security blob of util::fs_get_file_security / util::fs_set_file_security):
//
//   auto security = posix::posix_file_security::GetFileSecurity("/etc/kavor/certs/key.pem");
//   const std::vector<uint8_t> blob = security->Serialize();      // "NIX", owner, group, mode
//   posix::posix_file_security::Deserialize(blob)->Apply(copy_path);
//
// Blob layout, little-endian: the letters "NIX", then owner, group and mode, each zero-extended
// to 64 bits. A plain value without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace posix {

class posix_file_security {
public:
    posix_file_security(uint32_t owner, uint32_t group, uint32_t mode);

    // Owner, group and mode (st_mode & 07777) of the path, links followed. Failures get the
    // trace line "posix_file_security failed to get file security, path: %1".
    static boost::shared_ptr<posix_file_security> GetFileSecurity(const std::string& path);
    // lchown with owner and group, then chmod with the mode. Failures get the trace line
    // "posix_file_security failed to apply security for file: %1."; an owner change stays when
    // the mode change fails.
    void Apply(const std::string& path) const;

    // The blob's size: 27.
    static size_t Size();
    // The blob. Failures get the trace line "posix_file_security failed to serialize.".
    std::vector<uint8_t> Serialize() const;
    // A record from a blob: exc::runtime_exc_t "Invalid security buffer size: %1 != 27" for any
    // other size, "Invalid security buffer data, header: %1 %2 %3." (the first three bytes in
    // lower-case hex) without "NIX"; each value is cut to its low 32 bits. Failures get the
    // trace line "posix_file_security failed to deserialize.".
    static boost::shared_ptr<posix_file_security> Deserialize(const std::vector<uint8_t>& blob);

    uint32_t GetOwner() const { return owner_; }
    uint32_t GetGroup() const { return group_; }
    uint32_t GetMode() const { return mode_; }

private:
    uint32_t owner_;
    uint32_t group_;
    uint32_t mode_;
};

}  // namespace posix
