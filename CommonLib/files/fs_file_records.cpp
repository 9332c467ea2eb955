#include "CommonLib/files/fs_file_records.h"

#include <exception>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/files/file_info.h"
#include "CommonLib/files/file_meta.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/impersonation_session.h"
#include "CommonLib/files/posix_file_security.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/str_t.h"

namespace util {

bool fs_get_file_info(const std::string& path, CFileInfo& record) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(str_t(path));
    const auto session = create_impersonation_session();
    if (!fs_exists(path)) {
        return false;
    }
    record = CFileInfo(path, true);
    return true;
}

bool fs_apply_file_meta(const std::string& path, const CFileMeta& meta) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(str_t(path));
    const auto session = create_impersonation_session();
    if (!fs_exists(path)) {
        return false;
    }
    meta.Apply(path);
    return true;
}

void fs_get_file_security(const std::string& path, std::vector<uint8_t>& blob) {
    const auto session = create_impersonation_session();
    try {
        blob = posix::posix_file_security::GetFileSecurity(path)->Serialize();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to get file security: %1", path, e);
    }
}

std::vector<uint8_t> fs_get_file_security(const std::string& path) {
    std::vector<uint8_t> blob;
    fs_get_file_security(path, blob);
    return blob;
}

bool fs_set_file_security(const std::string& path, const std::vector<uint8_t>& blob) {
    const auto session = create_impersonation_session();
    try {
        posix::posix_file_security::Deserialize(blob)->Apply(path);
        return true;
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to set file security: %1", path, e);
        return false;
    }
}

}  // namespace util
