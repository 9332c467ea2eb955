#include "CommonLib/files/file_meta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/record_io.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

using util::detail::read_u32;
using util::detail::read_u64;
using util::detail::write_u32;
using util::detail::write_u64;

uint32_t flag_of(bool present) {
    return present ? 1 : 0;
}

// Sets the modification time from `modified`, the access time from the record, on the path itself.
void set_times(const std::string& path, const util::CDateTime& accessed, const util::CDateTime& modified,
               const char* failure) {
    const timespec times[2] = {accessed.ToTimespec(), modified.ToTimespec()};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw posix::errno_exc_t(failure, errno);
    }
}

}  // namespace

CFileMeta::CFileMeta(io::io_dev_redirector_t& stream, int with_nanoseconds) {
    Deserialize(stream, with_nanoseconds);
}

uint32_t CFileMeta::ModeToDecimalCoded(mode_t mode) {
    uint32_t bits = static_cast<uint32_t>(mode) & 07777;
    uint32_t coded = 0;
    for (uint32_t scale = 1; bits != 0; bits /= 8, scale *= 10) {
        coded += (bits % 8) * scale;
    }
    return coded;
}

mode_t CFileMeta::ModeFromDecimalCoded(uint32_t coded) {
    mode_t bits = 0;
    for (mode_t scale = 1; coded != 0; coded /= 10, scale *= 8) {
        bits += static_cast<mode_t>(coded % 10) * scale;
    }
    return bits;
}

bool CFileMeta::IsValid() const {
    return creation_time.IsValid() && modification_time.IsValid() && access_time.IsValid();
}

void CFileMeta::Serialize(io::io_dev_redirector_t& stream, int with_nanoseconds) const {
    try {
        write_u32(stream, flag_of(attributes.has_value()));
        attributes.value().Serialize(stream);
        creation_time.Serialize(stream, with_nanoseconds);
        modification_time.Serialize(stream, with_nanoseconds);
        access_time.Serialize(stream, with_nanoseconds);
        write_u32(stream, flag_of(owner.has_value()));
        write_u64(stream, owner.value());
        write_u32(stream, flag_of(group.has_value()));
        write_u64(stream, group.value());
        write_u32(stream, flag_of(mode.has_value()));
        write_u32(stream, mode.value());
        acl.Serialize(stream);
        write_u32(stream, flag_of(xattrs.has_value()));
        if (xattrs.has_value()) {
            xattrs.value().Serialize(stream);
        }
        write_u32(stream, util::detail::length32(opaque.size()));
        util::detail::write_bytes(stream, opaque.data(), opaque.size());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize file metadata.", e);
    }
}

void CFileMeta::Deserialize(io::io_dev_redirector_t& stream, int with_nanoseconds) {
    try {
        CFileMeta read;
        const uint32_t attributes_flag = read_u32(stream);
        CFileAttributes word;
        word.DeSerialize(stream);
        read.attributes.assign(attributes_flag == 1, word);
        read.creation_time.DeSerialize(stream, with_nanoseconds);
        read.modification_time.DeSerialize(stream, with_nanoseconds);
        read.access_time.DeSerialize(stream, with_nanoseconds);
        const uint32_t owner_flag = read_u32(stream);
        read.owner.assign(owner_flag == 1, read_u64(stream));
        const uint32_t group_flag = read_u32(stream);
        read.group.assign(group_flag == 1, read_u64(stream));
        const uint32_t mode_flag = read_u32(stream);
        read.mode.assign(mode_flag == 1, read_u32(stream));
        read.acl.Deserialize(stream);
        if (read_u32(stream) != 0) {
            PosixXattrs list;
            list.Deserialize(stream);
            read.xattrs.set(list);
        }
        read.opaque = util::detail::read_block(stream, read_u32(stream));
        *this = read;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize file metadata.", e);
    }
}

void CFileMeta::Apply(const std::string& path) const {
    try {
        if (!IsValid()) {
            throw exc::runtime_exc_t("FileMeta is not valid.");
        }
        ApplyTimesUnwrapped(path);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Can't apply meta for file [%1].", path, e);
    }
}

void CFileMeta::ApplyTimes(const std::string& path) const {
    try {
        ApplyTimesUnwrapped(path);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Can't apply meta for file [%1].", path, e);
    }
}

void CFileMeta::ApplyTimesUnwrapped(const std::string& path) const {
    // Where a platform moves the birth time back to an earlier modification time, this first
    // step carries the creation time; the real modification time is set after it.
    if (creation_time.IsValid() && creation_time < modification_time) {
        set_times(path, access_time, creation_time, "Failed to set file access and creation time.");
    }
    ApplySecurityUnwrapped(path);
    set_times(path, access_time, modification_time, "Failed to set file access time.");
    if (xattrs.has_value()) {
        xattrs.value().Apply(path);
    }
}

void CFileMeta::ApplySecurity(const std::string& path) const {
    try {
        ApplySecurityUnwrapped(path);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Can't apply security for file [%1].", path, e);
    }
}

void CFileMeta::ApplySecurityUnwrapped(const std::string& path) const {
    if (owner.has_value() &&
        ::lchown(path.c_str(), static_cast<uid_t>(owner.value()), static_cast<gid_t>(-1)) != 0) {
        throw posix::errno_exc_t("Failed to set owner", errno);
    }
    if (group.has_value() &&
        ::lchown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group.value())) != 0) {
        throw posix::errno_exc_t("Failed to set group.", errno);
    }
    if (!mode.has_value()) {
        return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int code = errno;
        logging::general_section().error("Failed to perform [stat] operation on the file '%1', errno %2",
                                         path, code);
        throw posix::errno_exc_t("Failed to set permissions.", code);
    }
    const mode_t bits = ModeFromDecimalCoded(mode.value());
    if (S_ISLNK(st.st_mode)) {
        // Linux keeps no mode of its own on a link; refusing to change it is no failure.
        if (::fchmodat(AT_FDCWD, path.c_str(), bits, AT_SYMLINK_NOFOLLOW) != 0 && errno != EOPNOTSUPP) {
            throw posix::errno_exc_t("Failed to set permissions.", errno);
        }
    } else if (::fchmodat(AT_FDCWD, path.c_str(), bits, 0) != 0) {
        throw posix::errno_exc_t("Failed to set permissions.", errno);
    }
}

void CFileMeta::ResetSecurity() {
    owner.reset();
    group.reset();
    mode.reset();
    xattrs.reset();
    opaque.clear();
    acl = CPosixAclValue();
}
