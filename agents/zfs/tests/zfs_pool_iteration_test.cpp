// The binding against the stand-in libzfs.so over zfs-fuse.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/zfs/tests/shared_zfs_pool.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"
#include "agents/zfs/zfs_pool_iteration.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

class ZfsPoolIteration : public test_support::SharedZfsPoolTest {};

TEST_F(ZfsPoolIteration, ListsTheImportedPoolByName) {
    const auto library = CZfsLibHandler::Create();
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    std::vector<std::string> names;
    for (const auto& pool : ListZfsPools(library)) {
        names.push_back(lib->zpool_get_name(pool->GetHandle()));
        EXPECT_EQ(pool->GetLibHandle(), library->GetHandle());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), pool_name()), names.end());
}

TEST_F(ZfsPoolIteration, AFailedOpenReportsTheLibrarysErrorAndTheContext) {
    const auto library = CZfsLibHandler::Create();
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    const std::string missing = dataset() + "/missing";
    EXPECT_EQ(lib->zfs_open(library->GetHandle(), missing.c_str(), ZFS_TYPE_FILESYSTEM), nullptr);
    try {
        ThrowZfsError(*library, "Failed to open.");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CZfsException& e) {
        EXPECT_EQ(e.GetErrorCode(), EZFS_NOENT);
        EXPECT_EQ(e.lines().size(), 2u);
        EXPECT_NE(e.lines()[0].text.find("dataset does not exist"), std::string::npos) << e.what();
        EXPECT_EQ(e.lines()[1].text, "Failed to open.");
    }
}

}  // namespace
}  // namespace zfssupport
