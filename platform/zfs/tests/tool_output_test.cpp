/*
 * Checks how the text and exit status of the zfs command-line tools become structured data, and
 * how a size or property value is turned back into the text the tools print. Most tests feed
 * literal tool text to one parser or formatter and need no pool, so a failure points at that
 * function. The two tests at the end start real child processes through run_tool and, in the last
 * one, change signal state and the environment of the test process, which has to be put back
 * before results are judged. Malformed tool text is expected to surface as tool_error_t, while the
 * size and property helpers report failure through their return value.
 */
#include "platform/zfs/tool_output.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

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

// Flattens one level of the tree to its names in order, so a single comparison covers count, order
// and spelling. Children are not followed; tests call it again on a node's children.
std::vector<std::string> names(const std::vector<vdev_node_t>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes) {
        names.push_back(n.name);
    }
    return names;
}

// Depth comes from the blanks after the tab: two for a group, four for a leaf inside it. Cutting a
// row at its first blank would turn "/tmp/zexp/a b/d 1.img" into "/tmp/zexp/a", so the name has to
// be separated from the columns some other way.
TEST(ParsePoolStatus, KeepsBlanksInDevicePathsAndPlacesLeavesUnderTheirGroups) {
    const pool_layout_t layout = parse_pool_status(kMirrorLogSpareStatus);
    EXPECT_EQ(layout.pool, "kvtx2");
    // ASSERT, because the next check indexes data[0] and must not run on an empty list.
    ASSERT_EQ(names(layout.data), std::vector<std::string>{"mirror-0"});
    EXPECT_EQ(names(layout.data[0].children),
              (std::vector<std::string>{"/tmp/zexp/a b/d 1.img", "/tmp/zexp/a b/d 2.img",
                                        "/tmp/zexp/a b/d 3.img"}));
    ASSERT_EQ(names(layout.logs), std::vector<std::string>{"mirror-1"});
    EXPECT_EQ(names(layout.logs[0].children),
              (std::vector<std::string>{"/tmp/zexp/a b/d 4.img", "/tmp/zexp/a b/d 5.img"}));
    // A spare sits directly under its heading with no group between, and its row has a state but
    // no counters, so a parser that insists on all five columns would lose it.
    EXPECT_EQ(names(layout.spares), std::vector<std::string>{"/tmp/zexp/a b/d 6.img"});
    EXPECT_TRUE(layout.cache.empty());
}

// Without a mirror, the devices stand at the depth where groups otherwise appear, so they become
// entries of data with no children. The trailing "cannot open" must not end up in the name or hide
// the row.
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
    // Here a config section and a header exist, but the one row below is indented by five blanks
    // and no pool row precedes it, so there is nothing to attach it to.
    EXPECT_THROW(parse_pool_status("config:\n\n\tNAME STATE\n\t     odd\n"), tool_error_t);
}

TEST(ParseRoundedSize, ReadsZpoolSizesInPowersOf1024) {
    struct case_t {
        const char* text;
        bool ok;
        // Compared only when ok is true; the zeros in rejected rows are fillers.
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
    // Worked values: 2.73 * 1048576 is 2862612.48, which gives 2862612; 15.5E is 31 * 2^59 and
    // still fits, while 16.0E is 2^64, one more than a uint64_t holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 99, so a parser that returns true without storing a result fails the
        // comparison.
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
    // This row has four tabs. The first two end the name and the property, the last one starts the
    // source, and whatever lies between is the value, inner tab included.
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
        // Starts empty for each row, so a name left by an earlier row cannot satisfy a later one.
        // Rows expecting "" pass whether the function clears the string or leaves it alone.
        std::string from;
        EXPECT_EQ(parse_property_source(c.text, &from), c.source);
        EXPECT_EQ(from, c.from);
    }
}

// The mapping is many to one: a missing dataset and a missing hold tag both give EZFS_NOENT, so a
// code cannot be turned back into its message. Unrecognised text falls back to EZFS_UNKNOWN.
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

// Exact multiples of a unit print without decimals (10240 is "10K"), others with about three
// digits (1025 is "1.00K"). The unit is chosen before rounding: 1048575 is 1023.999K, which prints
// as "1024K" and not "1M". UINT64_MAX rounds up to "16.0E", a text parse_rounded_size rejects, so
// not every formatted size can be read back.
TEST(FormatSize, PrintsSizesAsZfsGetDoesWithoutP) {
    // zfs set reservation=<bytes> pool/a; zfs get -H -o value reservation pool/a   (zfs-fuse 0.7),
    // and guid, quota and used of the same pool's datasets.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {1023, "1023"},
        {1024, "1K"},
        {1025, "1.00K"},
        {10239, "10.0K"},
        {10240, "10K"},
        {102400, "100K"},
        {114688, "112K"},
        {1048575, "1024K"},
        {1048576, "1M"},
        {1572864, "1.50M"},
        {2498560, "2.38M"},
        {10433331, "9.95M"},
        {92921856, "88.6M"},
        {1073741823, "1024M"},
        {1099511627775, "1024G"},
        {10995116277760, "10T"},
        {15529434017912401047u, "13.5E"},
        {UINT64_MAX, "16.0E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size(c.bytes), c.text);
    }
}

// The same literal can format differently by property: zero is "none" for quota but "0" for
// usedbysnapshots. Values that are not sizes pass through unchanged, even a path ending in 1024.
// For createtxg, 1023 is answered but 1024, where a unit would first come in, is declined with
// false.
TEST(FormatPropertyValue, DerivesTheFormattedTextOrSaysItCannot) {
    const struct {
        const char* property;
        const char* literal;
        bool known;
        const char* formatted;
    } cases[] = {
        {"used", "2498560", true, "2.38M"},
        {"guid", "18215707591700808381", true, "15.8E"},
        {"quota", "0", true, "none"},
        {"refreservation", "10485760", true, "10M"},
        {"usedbysnapshots", "0", true, "0"},
        {"compression", "gzip-3", true, "gzip-3"},
        {"mountpoint", "/tmp/a b/1024", true, "/tmp/a b/1024"},
        {"compressratio", "1.02x", true, "1.02x"},
        {"available", "-", true, "-"},
        {"createtxg", "1023", true, "1023"},
        {"createtxg", "1024", false, ""},
        {"objsetid", "30", true, "30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + "=" + c.literal);
        std::string formatted;
        EXPECT_EQ(format_property_value(c.property, c.literal, &formatted), c.known);
        if (c.known) {
            EXPECT_EQ(formatted, c.formatted);
        }
    }
    // The local time, as `zfs get creation` prints it.
    std::string created;
    ASSERT_TRUE(format_property_value("creation", "1797516837", &created));
    const time_t when = 1797516837;
    struct tm local {};
    ASSERT_NE(::localtime_r(&when, &local), nullptr);
    char expected[64];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, hence the
    // check before comparing. %e and %k pad day and hour with a blank, not a zero. Both sides use
    // the local zone, so the test does not depend on the machine's time zone.
    ASSERT_GT(std::strftime(expected, sizeof expected, "%a %b %e %k:%M %Y", &local), 0u);
    EXPECT_EQ(created, expected);
}

TEST(RunTool, CollectsBothStreamsAndTheExitCodeWithoutAShell) {
    // The argument reaches the program as one word, blanks, quotes and semicolons included.
    const tool_result_t result =
        run_tool("/bin/sh", {"-c", "printf '%s' \"$1\"; echo oops >&2; exit 3", "sh", "a b'; echo no"});
    EXPECT_EQ(result.out, "a b'; echo no");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_EQ(result.status.code, 3);
    // err keeps the newline that echo wrote, while error_text drops it.
    EXPECT_EQ(result.error_text(), "oops");
    // A program that cannot be started throws, unlike one that runs and exits with 3, which is
    // reported in the status.
    EXPECT_THROW(run_tool("/nonexistent/tool", {}), std::runtime_error);
}

TEST(RunTool, StartsTheChildCleanAndNotesEachRun) {
    // What the caller has blocked, ignored or left open does not reach the child.
    sigset_t blocked;
    sigset_t saved_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // A blocked mask and ignored signals both survive exec, so the child would inherit them unless
    // run_tool resets them.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);
    struct sigaction ignore {};
    struct sigaction saved_action {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &saved_action), 0);
    const int open_one = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which are open in the child anyway and would look
    // like a leak.
    ASSERT_GE(open_one, 3);
    const test_support::temp_folder_t folder("kavor tool log");
    const std::string log = folder.path() + "/runs";
    ASSERT_EQ(::setenv(kToolLogVariable, log.c_str(), 1), 0);

    // An inherited descriptor would add a "leaked" line ahead of grep's two. The semicolon lets
    // grep run whether or not the test finds one.
    const tool_result_t result = run_tool(
        "/bin/sh",
        // The shell forks nothing: it blocks every signal around a fork, which a child reading
        // the shell's status could see. grep, run in its place, reads its own inherited state.
        {"-c", "test -e /proc/$$/fd/$1 && echo leaked; exec grep -E '^Sig(Blk|Ign):' /proc/self/status", "sh",
         std::to_string(open_one)});
    // Runs while the log variable is still set, so the later comparison of the log also proves
    // that a failed start writes nothing.
    EXPECT_THROW(run_tool("/nonexistent/tool", {"x"}), std::runtime_error);

    ::unsetenv(kToolLogVariable);
    ::close(open_one);
    ::sigaction(SIGUSR2, &saved_action, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    // Judged after the signal state and environment are restored, because a failing ASSERT leaves
    // the function at once.
    EXPECT_TRUE(result.succeeded()) << result.error_text();
    const auto lines = split_lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
    // The classic signals (1 to 31) only: glibc's posix_spawn leaves its own two (32 and 33)
    // ignored, which a program that starts threads takes back at once.
    ASSERT_EQ(lines[1].compare(0, 8, "SigIgn:\t"), 0) << lines[1];
    // Signal n is bit n - 1, so the mask keeps bits 0 to 30. Where SIGUSR2 is 12, as on x86 Linux,
    // an inherited ignore would show up as 0x800.
    EXPECT_EQ(std::stoull(lines[1].substr(8), nullptr, 16) & 0x7fffffffu, 0u) << lines[1];
    // One line per child that started; the one that could not start is not a run.
    EXPECT_EQ(test_support::read_file(log),
              "/bin/sh -c test -e /proc/$$/fd/$1 && echo leaked; exec grep -E '^Sig(Blk|Ign):' "
              "/proc/self/status sh " +
                  std::to_string(open_one) + "\n");
}

}  // namespace
}  // namespace zfsstandin
