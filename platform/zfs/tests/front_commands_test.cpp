/*
 * Checks the parts of the front command that work on plain values: argument parsing, reading the
 * first record of a stream, and the texts that are printed. No pool, daemon or child process is
 * needed, since the inputs are literal argument lists and a record built in memory. The parser
 * tests run tables of cases and name the failing row through SCOPED_TRACE. The estimate and
 * progress tests feed parse_send_args straight into the formatters, so a change in that parser can
 * show up there too.
 */
#include "platform/zfs/front_commands.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/zfs/overlay_mount.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

// -P, -v and -n are taken out even from a bundle: "-nvPi@a" loses its first three letters and the
// rest becomes "-i", "@a". In the rows without any of the three, pass_through() is true and the
// arguments stay as given behind "send", with "-Dp" still bundled and "--" still in front of a
// name that starts with a dash.
TEST(ParseSendArgs, SeparatesFrontOptionsFromThoseOfZfsFuse) {
    struct case_t {
        std::vector<std::string> args;
        bool parsable, verbose, dry_run, pass_through;
        std::vector<std::string> real_args;
    } cases[] = {
        {{"-P", "-v", "-n", "p/ds@a"}, true, true, true, false, {"send", "p/ds@a"}},
        {{"-Pvn", "-i", "p/ds@a", "p/ds@b"}, true, true, true, false, {"send", "-i", "p/ds@a", "p/ds@b"}},
        {{"-nvPi@a", "p/ds@b"}, true, true, true, false, {"send", "-i", "@a", "p/ds@b"}},
        {{"-R", "-P", "-v", "p/ds@a"}, true, true, false, false, {"send", "-R", "p/ds@a"}},
        {{"-Dp", "-I", "p/ds@a", "p/ds@c"},
         false,
         false,
         false,
         true,
         {"send", "-Dp", "-I", "p/ds@a", "p/ds@c"}},
        {{"--", "-odd@name"}, false, false, false, true, {"send", "--", "-odd@name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const send_request_t request = parse_send_args(c.args);
        EXPECT_EQ(request.parsable, c.parsable);
        EXPECT_EQ(request.verbose, c.verbose);
        EXPECT_EQ(request.dry_run, c.dry_run);
        EXPECT_EQ(request.pass_through(), c.pass_through);
        EXPECT_EQ(request.real_args(), c.real_args);
    }
}

// In order: -i without its value, no snapshot at all, and two snapshots without -i. The rows all
// carry -P, so the call is one the front command has to understand itself.
TEST(ParseSendArgs, RejectsMissingOptionArgumentAndWrongSnapshotCount) {
    EXPECT_THROW(parse_send_args({"-P", "-i"}), tool_error_t);
    EXPECT_THROW(parse_send_args({"-P", "-v"}), tool_error_t);
    EXPECT_THROW(parse_send_args({"-P", "p/ds@a", "p/ds@b"}), tool_error_t);
}

// A target may be replaced when -F is given, nothing makes it a dry run (-n), neither -d nor -e
// derives the name from the stream, and the single operand names no snapshot. The value of -o must
// not be counted as an operand, whether it stands apart or joined. With no operand or two, the
// target is empty and the parser does not throw.
TEST(ParseReceiveArgs, TellsWhenAFullStreamMayReplaceTheTarget) {
    struct case_t {
        std::vector<std::string> args;
        std::string target;
        bool may_replace;
    } cases[] = {
        {{"-F", "p/copy"}, "p/copy", true},
        {{"-vF", "p/copy"}, "p/copy", true},
        {{"p/copy"}, "p/copy", false},
        {{"-Fn", "p/copy"}, "p/copy", false},
        {{"-F", "-d", "p"}, "p", false},
        {{"-Fe", "p"}, "p", false},
        {{"-F", "p/copy@s1"}, "p/copy@s1", false},
        {{"-F", "-o", "mountpoint=/x", "p/copy"}, "p/copy", true},
        {{"-F", "-omountpoint=/x", "p/copy"}, "p/copy", true},
        {{"-F", "--", "-odd"}, "-odd", true},
        {{"-F"}, "", false},
        {{"-F", "p/a", "p/b"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const receive_request_t request = parse_receive_args(c.args);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.may_replace_target(), c.may_replace);
    }
}

// zfs-fuse's daemon aborts on a mount with -O: every form that holds it is the front command's,
// and only one file system with known options is mounted.
TEST(ParseMountArgs, SeesEveryOverlayMountAndRefusesTheFormsItCannotMake) {
    // In "-o O" the letter is a value, so overlay stays false, whereas "--" does not hide a later
    // -O. Rows with a usage error leave filesystem and options empty, even where a file system was
    // named, as in "-O p/c -o".
    struct case_t {
        std::vector<std::string> args;
        bool overlay;
        std::string filesystem;
        std::string options;
        std::string usage_error;
    } cases[] = {
        {{"p/c"}, false, "p/c", "", ""},
        {{"-O", "p/c"}, true, "p/c", "", ""},
        {{"-vO", "-o", "ro", "-oatime=off", "p/c"}, true, "p/c", "ro,atime=off", ""},
        {{"-o", "O", "p/c"}, false, "p/c", "O", ""},
        {{"-O", "-a"}, true, "", "", "-O mounts one file system here, not all (-a)"},
        {{"-aO"}, true, "", "", "-O mounts one file system here, not all (-a)"},
        {{"-O"}, true, "", "", "missing file system argument"},
        {{"-O", "p/a", "p/b"}, true, "", "", "too many arguments"},
        {{"-x", "-O", "p/c"}, true, "", "", "invalid option 'x'"},
        {{"--", "-O", "p/c"}, true, "", "", "invalid option '-'"},
        {{"-O", "p/c", "-o"}, true, "", "", "missing argument for 'o' option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const mount_request_t request = parse_mount_args(c.args);
        EXPECT_EQ(request.overlay, c.overlay);
        EXPECT_EQ(request.filesystem, c.filesystem);
        EXPECT_EQ(request.options, c.options);
        EXPECT_EQ(request.usage_error, c.usage_error);
    }
}

// A begin record as a sender of either byte order writes it.
std::string begin_record(uint64_t guid, const std::string& name, bool swapped) {
    // Numbers are swapped for the other byte order, while the name is text and is written as it
    // is. The record stays 312 bytes long as long as the name fits into the 256 bytes from offset
    // 56 on.
    std::string record(312, '\0');
    auto put = [&](std::size_t at, uint64_t value) {
        value = swapped ? __builtin_bswap64(value) : value;
        std::memcpy(&record[at], &value, sizeof value);
    };
    put(8, 0x2F5bacbacULL);
    put(40, guid);
    record.replace(56, name.size(), name);
    return record;
}

TEST(ParseStreamBegin, ReadsTheSnapshotOfEitherByteOrderAndRefusesWhatIsNoStream) {
    const std::string name = "p/ds@b1";
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        stream_begin_t begin;
        // The bytes appended after the record must not disturb the parser, since a real stream
        // goes on behind it.
        ASSERT_TRUE(parse_stream_begin(begin_record(0x0123456789abcdefULL, name, swapped) + "rest", &begin));
        EXPECT_EQ(begin.to_guid, 0x0123456789abcdefULL);
        EXPECT_EQ(begin.to_name, name);
    }
    std::string record = begin_record(1, name, false);
    stream_begin_t begin;
    // One byte short of a record is refused, and so is a full-length text whose number at offset 8
    // is wrong.
    EXPECT_FALSE(parse_stream_begin(record.substr(0, 311), &begin));
    EXPECT_FALSE(parse_stream_begin(std::string(312, 'x'), &begin));
    record[0] = 1;  // some other record first
    EXPECT_FALSE(parse_stream_begin(record, &begin));
}

TEST(EstimateLines, PrintsTheParsableLinesOfACurrentZfs) {
    // With -P the fields are separated by tabs and the sizes are plain bytes.
    EXPECT_EQ(estimate_lines(parse_send_args({"-P", "-v", "-n", "p/ds@a"}), 8504),
              "full\tp/ds@a\t8504\nsize\t8504\n");
    // The incremental source appears by its short name, however it was given.
    EXPECT_EQ(estimate_lines(parse_send_args({"-Pv", "-i", "p/ds@a", "p/ds@b"}), 4211520),
              "incremental\ta\tp/ds@b\t4211520\nsize\t4211520\n");
    // Without -P the source keeps its "@", and 4211520 / 1048576 = 4.016 is printed as 4.02M.
    EXPECT_EQ(estimate_lines(parse_send_args({"-v", "-i", "@a", "p/ds@b"}), 4211520),
              "send from @a to p/ds@b estimated size is 4.02M\ntotal estimated size is 4.02M\n");
    EXPECT_EQ(estimate_lines(parse_send_args({"-vn", "p/ds@a"}), 512),
              "full send of p/ds@a estimated size is 512B\ntotal estimated size is 512B\n");
}

TEST(ProgressLine, PrintsTimeBytesAndSnapshot) {
    std::tm at{};
    at.tm_hour = 7;
    at.tm_min = 5;
    at.tm_sec = 9;
    EXPECT_EQ(progress_line(parse_send_args({"-P", "-v", "p/ds@a"}), at, 123456),
              "07:05:09\t123456\tp/ds@a\n");
    // 123456 / 1024 = 120.56, which three digits round to 121K.
    EXPECT_EQ(progress_line(parse_send_args({"-v", "p/ds@a"}), at, 123456), "07:05:09    121K   p/ds@a\n");
}

// Up to 1023 the bytes are printed whole, so four digits can appear there. From 1024 on, the
// decimals shrink as the number grows: 8504 / 1024 = 8.305 gives 8.30K, while 150 needs none.
TEST(HumanSize, RoundsToThreeDigitsLikeZfs) {
    struct case_t {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},       {1023, "1023B"},      {1024, "1.00K"},
        {8504, "8.30K"}, {150 * 1024, "150K"}, {5ull << 40, "5.00T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(human_size(c.bytes), c.text);
    }
}

TEST(FormatHolds, PrintsScriptedRowsOrAnAlignedTable) {
    // The first flag picks tabs without a heading. In the table a column is as wide as its longest
    // entry plus two blanks: "keep me" has 7 characters, so TIMESTAMP starts 9 after TAG.
    const std::vector<hold_row_t> rows = {{"p/ds@a", "keep me", 1700000000}, {"p/ds@a", "t", 1700000060}};
    EXPECT_EQ(format_holds(rows, true, true), "p/ds@a\tkeep me\t1700000000\np/ds@a\tt\t1700000060\n");
    EXPECT_EQ(format_holds(rows, false, true),
              "NAME    TAG      TIMESTAMP\n"
              "p/ds@a  keep me  1700000000\n"
              "p/ds@a  t        1700000060\n");
}

}  // namespace
}  // namespace zfsstandin
