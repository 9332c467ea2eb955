#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "agents/zfs/zfs_mountpoint.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using test_support::what_of;

TEST(ZfsMountpointType, EachTypeRoundTripsThroughItsText) {
    const struct {
        ZfsMountpointType type;
        const char* text;
    } cases[] = {{EZfs, "zfs"}, {ELegacy, "legacy"}, {ENone, "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZfsMountpointTypeToString(c.type), c.text);
        EXPECT_EQ(ZfsMountpointTypeFromString(ZfsMountpointTypeToString(c.type)), c.type);
    }
}

TEST(ZfsMountpointType, OtherTextsAreRejectedExactly) {
    for (const std::string text : {"ZFS", "Legacy", " none", "none ", ""}) {
        SCOPED_TRACE("[" + text + "]");
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ZfsMountpointTypeFromString(text); }),
                  "Unknown ZFS mountpoint type: [" + text +
                      "].\n--tr:Unable to convert string to ZFS mountpoint type.");
    }
}

TEST(ZfsMountpointType, AValueWithoutATextIsRejectedByItsNumber) {
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([] { ZfsMountpointTypeToString(static_cast<ZfsMountpointType>(3)); }),
        "Unknown ZFS mountpoint type: [3].\n--tr:Unable to convert ZFS mountpoint type to string.");
}

TEST(SZfsMountpoint, LogTextBracesEachActiveMountpoint) {
    EXPECT_EQ(SZfsMountpoint(EZfs, "/tank/a", {"/tank/a", "/mnt/a b"}).ToString(),
              "ZFS mountpoint: type=[zfs], path=[/tank/a], activeMountpoints=[{/tank/a}, {/mnt/a b}]");
    EXPECT_EQ(SZfsMountpoint(ELegacy, "", {}).ToString(),
              "ZFS mountpoint: type=[legacy], path=[], activeMountpoints=[]");
}

}  // namespace
}  // namespace zfssupport
