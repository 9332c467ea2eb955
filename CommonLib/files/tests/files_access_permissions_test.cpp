#include <string>

#include <gtest/gtest.h>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/files/files_access_permissions.h"
#include "CommonLib/text/str_t.h"

TEST(FilesAccessPermissions, TheSystemPolicyAllowsEveryPath) {
    security::CUnrestrictedFilesAccessPermissions policy;
    const util::str_t paths[] = {
        util::str_t(std::string()),
        util::str_t(std::string("../../etc/shadow")),
        util::str_t(std::string("a/./b")),
        util::str_t(std::wstring(L"/caf\u00e9/..")),
    };
    for (const util::str_t& path : paths) {
        SCOPED_TRACE(path.GetUtf8());
        EXPECT_NO_THROW(policy.CheckAccess(path));
        // The context checks through the policy it created.
        EXPECT_NO_THROW(CCommonLibCtx::Instance()->CheckFileAccessPermissions(path));
    }
}
