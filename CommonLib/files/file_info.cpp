#include "CommonLib/files/file_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/detail/record_io.h"
#include "CommonLib/files/path_utils.h"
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

}  // namespace

CFileInfo::CFileInfo() : type(EFileTypeOther) {
    type.reset();
}

CFileInfo::CFileInfo(const std::string& path, bool collect_xattrs) : CFileInfo() {
    try {
        Read(path, collect_xattrs);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Can't get info for file [%1].", path, e);
    }
}

CFileInfo::CFileInfo(io::io_dev_redirector_t& stream, int with_nanoseconds) : CFileInfo() {
    Deserialize(stream, with_nanoseconds);
}

void CFileInfo::Read(const std::string& path, bool collect_xattrs) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw posix::errno_exc_t("lstat failed. Path: [%1]", path, errno);
    }
    name.set(CPathUtils::GetFileName(path));
    size.set(static_cast<uint64_t>(st.st_size));
    type.set(file_type_from_mode(st.st_mode));
    link_count.set(static_cast<uint32_t>(st.st_nlink));
    meta.creation_time = util::CDateTime(st.st_mtim);
    meta.modification_time = util::CDateTime(st.st_mtim);
    meta.access_time = util::CDateTime(st.st_atim);
    meta.owner.set(st.st_uid);
    meta.group.set(st.st_gid);
    if (!S_ISLNK(st.st_mode)) {
        meta.mode.set(CFileMeta::ModeToDecimalCoded(st.st_mode));
    }
    if (collect_xattrs) {
        try {
            PosixXattrs xattrs;
            xattrs.Collect(path);
            meta.xattrs.set(xattrs);
        } catch (const std::exception& e) {
            logging::general_section().error_with_exception("Unable to collect xattrs for %1", path, e);
        }
    }
}

std::string CFileInfo::ToString() const {
    return format_message_keeping_errno("Name: [{}], FileType: [{}], Size: {}", name, type, size);
}

void CFileInfo::Serialize(io::io_dev_redirector_t& stream, int with_nanoseconds) const {
    try {
        write_u32(stream, flag_of(type.has_value()));
        write_u32(stream, static_cast<uint32_t>(type.value()));
        write_u32(stream, flag_of(link_count.has_value()));
        write_u32(stream, link_count.value());
        write_u32(stream, flag_of(name.has_value()));
        write_u32(stream, util::detail::length32(name.value().size()));
        util::detail::write_bytes(stream, name.value().data(), name.value().size());
        write_u32(stream, flag_of(size.has_value()));
        write_u64(stream, size.value());
        meta.Serialize(stream, with_nanoseconds);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize file info.", e);
    }
}

void CFileInfo::Deserialize(io::io_dev_redirector_t& stream, int with_nanoseconds) {
    try {
        CFileInfo read;
        const uint32_t type_flag = read_u32(stream);
        read.type.assign(type_flag == 1, static_cast<EFileType>(read_u32(stream)));
        const uint32_t link_count_flag = read_u32(stream);
        read.link_count.assign(link_count_flag == 1, read_u32(stream));
        const uint32_t name_flag = read_u32(stream);
        read.name.assign(name_flag == 1, util::detail::read_text(stream, read_u32(stream)));
        const uint32_t size_flag = read_u32(stream);
        read.size.assign(size_flag == 1, read_u64(stream));
        read.meta.Deserialize(stream, with_nanoseconds);
        *this = read;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize file info.", e);
    }
}
