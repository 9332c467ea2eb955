#include "platform/zfs/tool_output.h"

#include <gtest/gtest.h>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

// zpool create -f -o cachefile=none -m none kvtx2 mirror "/tmp/zexp/a b/d 1.img" "/tmp/zexp/a b/d 2.img"
//     "/tmp/zexp/a b/d 3.img" log mirror "/tmp/zexp/a b/d 4.img" "/tmp/zexp/a b/d 5.img"
//     spare "/tmp/zexp/a b/d 6.img"; zpool status kvtx2   (zfs-fuse 0.7)
const char* const kMirrorLogSpareStatus =
    "  pool: kvtx2\n"
    " state: ONLINE\n"
    " scrub: none requested\n"
    "config:\n"
    "\n"
    "\tNAME                       STATE     READ WRITE CKSUM\n"
    "\tkvtx2                      ONLINE       0     0     0\n"
    "\t  mirror-0                 ONLINE       0     0     0\n"
    "\t    /tmp/zexp/a b/d 1.img  ONLINE       0     0     0\n"
    "\t    /tmp/zexp/a b/d 2.img  ONLINE       0     0     0\n"
    "\t    /tmp/zexp/a b/d 3.img  ONLINE       0     0     0\n"
    "\tlogs\n"
    "\t  mirror-1                 ONLINE       0     0     0\n"
    "\t    /tmp/zexp/a b/d 4.img  ONLINE       0     0     0\n"
    "\t    /tmp/zexp/a b/d 5.img  ONLINE       0     0     0\n"
    "\tspares\n"
    "\t  /tmp/zexp/a b/d 6.img    AVAIL   \n"
    "\n"
    "errors: No known data errors\n";

std::vector<std::string> names(const std::vector<vdev_node_t>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes) {
        names.push_back(n.name);
    }
    return names;
}

TEST(ParsePoolStatus, KeepsBlanksInDevicePathsAndPlacesLeavesUnderTheirGroups) {
    const pool_layout_t layout = parse_pool_status(kMirrorLogSpareStatus);
    EXPECT_EQ(layout.pool, "kvtx2");
    ASSERT_EQ(names(layout.data), std::vector<std::string>{"mirror-0"});
    EXPECT_EQ(names(layout.data[0].children),
              (std::vector<std::string>{"/tmp/zexp/a b/d 1.img", "/tmp/zexp/a b/d 2.img",
                                        "/tmp/zexp/a b/d 3.img"}));
    ASSERT_EQ(names(layout.logs), std::vector<std::string>{"mirror-1"});
    EXPECT_EQ(names(layout.logs[0].children),
              (std::vector<std::string>{"/tmp/zexp/a b/d 4.img", "/tmp/zexp/a b/d 5.img"}));
    EXPECT_EQ(names(layout.spares), std::vector<std::string>{"/tmp/zexp/a b/d 6.img"});
    EXPECT_TRUE(layout.cache.empty());
}

TEST(ParsePoolStatus, ReadsStripedDevicesAndTextAfterTheColumns) {
    // A faulted device carries a remark after its counters.
    const char* status =
        "  pool: p\n"
        " state: DEGRADED\n"
        "config:\n"
        "\n"
        "\tNAME              STATE     READ WRITE CKSUM\n"
        "\tp                 DEGRADED     0     0     0\n"
        "\t  /tmp/one.img    ONLINE       0     0     0\n"
        "\t  /tmp/two.img    UNAVAIL      0     0     0  cannot open\n"
        "\n"
        "errors: No known data errors\n";
    const pool_layout_t layout = parse_pool_status(status);
    EXPECT_EQ(names(layout.data), (std::vector<std::string>{"/tmp/one.img", "/tmp/two.img"}));
    EXPECT_TRUE(layout.data[1].children.empty());
}

TEST(ParsePoolStatus, RejectsOutputWithoutDeviceTree) {
    EXPECT_THROW(parse_pool_status("no pools available\n"), tool_error_t);
    EXPECT_THROW(parse_pool_status("config:\n\n\tNAME STATE\n\t     odd\n"), tool_error_t);
}

TEST(ParseRoundedSize, ReadsZpoolSizesInPowersOf1024) {
    struct case_t {
        const char* text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"0", true, 0},
        {"512", true, 512},
        {"138K", true, 138 * 1024},
        {"95.5M", true, 100139008},  // 95.5 * 2^20
        {"2.73M", true, 2862612},    // rounded to the nearest byte
        {"1.00E", true, 1ull << 60},
        {"15.5E", true, 31ull << 59},  // above 2^63: no signed rounding on the way
        {"16.0E", false, 0},           // beyond 64 bits
        {"", false, 0},
        {"M", false, 0},
        {"1..2K", false, 0},
        {"-", false, 0},
        {"12X", false, 0},
        {".5K", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 99;
        EXPECT_EQ(parse_rounded_size(c.text, &bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(ParsePropertyRows, SplitsNamePropertyValueAndSourceKeepingTabsInTheValue) {
    // zfs get -H -p -o name,property,value,source mountpoint,used kvtx1/ds
    const auto rows = parse_property_rows(
        "kvtx1/ds\tmountpoint\t/tmp/zexp/a b/root/ds\tinherited from kvtx1\n"
        "kvtx1/ds\tused\t114688\t-\n"
        "kvtx1/ds\tcomment\tx\ty\tlocal\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "kvtx1/ds");
    EXPECT_EQ(rows[0].property, "mountpoint");
    EXPECT_EQ(rows[0].value, "/tmp/zexp/a b/root/ds");
    EXPECT_EQ(rows[0].source, "inherited from kvtx1");
    EXPECT_EQ(rows[1].value, "114688");
    EXPECT_EQ(rows[2].value, "x\ty");
    EXPECT_EQ(rows[2].source, "local");
    EXPECT_THROW(parse_property_rows("kvtx1/ds\tused\n"), tool_error_t);
}

TEST(ParsePropertySource, MapsSourceColumnToLibrarySources) {
    struct case_t {
        const char* text;
        int source;
        const char* from;
    } cases[] = {
        {"-", ZPROP_SRC_NONE, ""},
        {"default", ZPROP_SRC_DEFAULT, ""},
        {"local", ZPROP_SRC_LOCAL, ""},
        {"temporary", ZPROP_SRC_TEMPORARY, ""},
        {"received", ZPROP_SRC_RECEIVED, ""},
        {"inherited from tank/a b", ZPROP_SRC_INHERITED, "tank/a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string from;
        EXPECT_EQ(parse_property_source(c.text, &from), c.source);
        EXPECT_EQ(from, c.from);
    }
}

TEST(ErrorCodeForText, NamesTheKindOfZfsFuseErrors) {
    struct case_t {
        const char* text;
        int code;
    } cases[] = {
        {"cannot open 'p/x': dataset does not exist", EZFS_NOENT},
        {"cannot create 'p/x': dataset already exists", EZFS_EXISTS},
        {"cannot destroy 'p/x': dataset is busy", EZFS_BUSY},
        {"cannot set property for 'p/x': 'compression' must be one of 'on | off | lzjb'", EZFS_BADPROP},
        {"cannot mount 'p/x': legacy mountpoint", EZFS_MOUNTFAILED},
        {"cannot release 't' from 'p/x@a': no such tag on this dataset", EZFS_NOENT},
        {"something else entirely", EZFS_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_code_for_text(c.text), c.code);
    }
}

TEST(RunTool, CollectsBothStreamsAndTheExitCodeWithoutAShell) {
    // The argument reaches the program as one word, blanks, quotes and semicolons included.
    const tool_result_t result =
        run_tool("/bin/sh", {"-c", "printf '%s' \"$1\"; echo oops >&2; exit 3", "sh", "a b'; echo no"});
    EXPECT_EQ(result.out, "a b'; echo no");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_EQ(result.status.code, 3);
    EXPECT_EQ(result.error_text(), "oops");
    EXPECT_THROW(run_tool("/nonexistent/tool", {}), std::runtime_error);
}

}  // namespace
}  // namespace zfsstandin
