/*
 * Checks the "key = value" configuration file from both sides: lin_etcconfig_t and
 * CRegistryOptionsReader read it, COptionsWriter changes it. Setters only check and queue an
 * entry; Save merges the queue into the present lines and replaces the file. The two sides must
 * agree on what a line and a key are, because the reader refuses a whole file for one bad or
 * repeated line. Several cases therefore save and then load again. Each test works in a temporary
 * folder of its own, so it can also count the files left behind.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/config/lin_etcconfig.h"
#include "CommonLib/config/options_writer.h"
#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/text/text_encoding.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// The members depend on each other in order of declaration: the folder gives dir_, and dir_ gives
// path_. The file itself does not exist until a test writes it.
class KeyValueConfig : public ::testing::Test {
protected:
    // Binary mode on both sides lets the tests compare line ends and zero bytes exactly.
    void Write(const std::string& content) const { std::ofstream(path_, std::ios::binary) << content; }
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts all entries, so a temporary file left by Save would show up as one too many.
    size_t EntriesInFolder() const {
        return static_cast<size_t>(std::distance(boost::filesystem::directory_iterator(dir_),
                                                 boost::filesystem::directory_iterator()));
    }

    test_support::temp_folder_t folder_{"kv_config"};
    const std::string dir_ = folder_.path();
    const std::string path_ = dir_ + "/Config";
};

}  // namespace

TEST_F(KeyValueConfig, KeysAreTrimmedAndCaseInsensitive) {
    // The last form together with the added "\n" makes a CRLF line, whose carriage return must not
    // become part of the value.
    for (const char* line : {"Key=1", "  key =1 ", "KEY\t=\t1\r"}) {
        SCOPED_TRACE(line);
        Write(std::string(line) + "\n");
        const auto config = lin::lin_etcconfig_t::load(path_);
        ASSERT_TRUE(config);
        ASSERT_EQ(config->values().size(), 1u);
        EXPECT_EQ(config->values().begin()->first, L"key");
        EXPECT_EQ(config->values().begin()->second, L"1");
    }
    // Keys are folded to lower case, so these two are the same option. A repeat is an error for
    // the whole file, not a case of the last one winning.
    Write("Key=1\nKEY = 2\n");
    EXPECT_EQ(what_of([&] { lin::lin_etcconfig_t::load(path_); }),
              "Option is duplicated at line 2: 'KEY = 2'\n--tr:Failed to parse configuration file");
}

TEST_F(KeyValueConfig, CommentsValuesAndTheEmptyKey) {
    // "#" starts a comment only as the first character after blanks; further on it belongs to the
    // value, as in "a # b". Quotes are kept as they are, and an empty key or an empty value is
    // accepted.
    Write("# Key = 1\n   #x\nKey = a # b\nQ = 'x'\n= 5\nE=\n");
    const auto config = lin::lin_etcconfig_t::load(path_);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->values(), (std::map<std::wstring, std::wstring>{
                                    {L"", L"5"}, {L"e", L""}, {L"key", L"a # b"}, {L"q", L"'x'"}}));
}

TEST_F(KeyValueConfig, MalformedLinesAndMissingFile) {
    Write("# c\n\nKey\n");
    EXPECT_EQ(what_of([&] { lin::lin_etcconfig_t::load(path_); }),
              "Incorrect string at line 3: 'Key'\n--tr:Failed to parse configuration file");
    // A line of 3000 bytes is read as 2047 bytes and the rest, which holds no "=".
    Write("k=" + std::string(2998, 'v') + "\n");
    EXPECT_EQ(what_of([&] { lin::lin_etcconfig_t::load(path_); }),
              "Incorrect string at line 2: '" + std::string(953, 'v') +
                  "'\n--tr:Failed to parse configuration file");
    // A missing file gives a null pointer and no exception, so callers can tell it from a
    // malformed one.
    EXPECT_FALSE(lin::lin_etcconfig_t::load(dir_ + "/missing"));

    test_support::log_capture_t capture;
    // The good first line does not help: the reader catches the parse error, logs it as a warning
    // and stays unloaded. Its getters then return false and leave the caller's value alone.
    Write("a=1\nbroken\n");
    CRegistryOptionsReader reader(path_);
    EXPECT_FALSE(reader.IsLoaded());
    int32_t value = 9;
    EXPECT_FALSE(reader.GetInt32(L"a", value));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(capture.bodies(), "         | " + path_ +
                                    " was found.\n"
                                    "         | WARN|Unable to read configuration\n"
                                    "         | >>  |Incorrect string at line 2: 'broken'\n"
                                    "         | >>  |--tr:Failed to parse configuration file\n");
}

TEST_F(KeyValueConfig, TypedGetters) {
    Write(
        "b1=On\nb2=TRUE\nb3=7\nb4=off\nb5=0\nb6=\nb7=abc\nu16=65535\ni=abc\nneg=-1\nu64=12abc\nbad64=abc\n"
        "big=3000000000\n");
    CRegistryOptionsReader reader(path_);
    ASSERT_TRUE(reader.IsLoaded());
    // Besides the words, a number other than 0 counts as true. Empty and unknown text gives false,
    // yet the getter still reports success because the key exists.
    struct Case {
        const wchar_t* key;
        bool value;
    } bools[] = {{L"b1", true},  {L"b2", true},  {L"b3", true}, {L"b4", false},
                 {L"b5", false}, {L"b6", false}, {L"B7", false}};
    for (const Case& c : bools) {
        SCOPED_TRACE(util::wide_to_utf8(c.key));
        // Starts as the opposite of the expected value, so a getter that returned true without
        // writing would be noticed.
        bool value = !c.value;
        EXPECT_TRUE(reader.GetBool(c.key, value));
        EXPECT_EQ(value, c.value);
    }
    uint16_t u16 = 0;
    EXPECT_TRUE(reader.GetUInt16(L"u16", u16));
    EXPECT_EQ(u16, 65535);
    // The signed getter takes "abc" as 0 and succeeds, overwriting the 5. The unsigned 64-bit
    // getter further down refuses the same text.
    int32_t i = 5;
    EXPECT_TRUE(reader.GetInt32(L"i", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(reader.GetInt32(L"neg", i));
    EXPECT_EQ(i, -1);
    uint32_t u32 = 0;
    EXPECT_TRUE(reader.GetUInt32(L"big", u32));
    EXPECT_EQ(u32, 3000000000u);
    uint64_t u64 = 0;
    EXPECT_TRUE(reader.GetUInt64(L"u64", u64));
    // Reading stops at the first character that is not a digit, so "12abc" gives 12.
    EXPECT_EQ(u64, 12u);

    test_support::log_capture_t capture;
    // A marker value: after the failed conversion it must still be there.
    u64 = 77;
    EXPECT_FALSE(reader.GetUInt64(L"bad64", u64));
    EXPECT_EQ(u64, 77u);
    EXPECT_NE(capture.bodies().find("ERR |Unable to retrieve registry option 'bad64'\n         | >>  |"
                                    "Cannot convert string value to unsigned integer. Given string: [abc]."),
              std::string::npos)
        << capture.bodies();
    std::string text;
    EXPECT_FALSE(reader.GetString(L"none", text));
}

TEST_F(KeyValueConfig, IntegersOutsideTheGettersTypeAreRefusedNotWrapped) {
    // A wrapped value would silently replace a setting by another number (a port of 70000
    // becoming 4464); the caller's default is kept instead and the reason is logged.
    Write("u16=70000\nneg=-1\nbig=3000000000\nhuge=99999999999999999999\n");
    CRegistryOptionsReader reader(path_);
    ASSERT_TRUE(reader.IsLoaded());
    struct Case {
        const char* key;
        const char* error;
        std::function<bool()> get;
    };
    // These stand for a caller's defaults and are checked again after the loop, when every getter
    // has failed.
    uint16_t u16 = 6960;
    uint32_t u32 = 10;
    int32_t i32 = 10;
    // The bracketed letters are the type names typeid gives on this platform, such as l for long
    // and t for unsigned short. "huge" does not fit 64 bits and is first limited to
    // 9223372036854775807, which is why the message shows that number.
    const Case cases[] = {
        {"u16", "Unable to cast value from [l] to [t]. Value: [70000]",
         [&] { return reader.GetUInt16(L"u16", u16); }},
        {"neg", "Unable to cast value from [l] to [j]. Value: [-1]",
         [&] { return reader.GetUInt32(L"neg", u32); }},
        {"big", "Unable to cast value from [l] to [i]. Value: [3000000000]",
         [&] { return reader.GetInt32(L"big", i32); }},
        {"huge", "Unable to cast value from [l] to [j]. Value: [9223372036854775807]",
         [&] { return reader.GetUInt32(L"huge", u32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new capture for each case, so that an earlier case's message cannot satisfy the
        // search.
        test_support::log_capture_t capture;
        EXPECT_FALSE(c.get());
        const std::string expected = std::string("ERR |Unable to retrieve registry option '") + c.key +
                                     "'\n         | >>  |" + c.error;
        EXPECT_NE(capture.bodies().find(expected), std::string::npos) << capture.bodies();
    }
    EXPECT_EQ(u16, 6960);
    EXPECT_EQ(u32, 10u);
    EXPECT_EQ(i32, 10);
}

TEST_F(KeyValueConfig, SaveRewritesTheMatchingLineInPlace) {
    // The comment must stay untouched, and the matching line keeps its place but takes the
    // writer's spelling and spacing.
    Write("# Max = 1\nmaxlogcount=5\nother = x\n");
    COptionsWriter writer(path_);
    writer.SetInt32(L"MaxLogCount", 7);
    // Queued before A but written after it: new entries do not follow the order of the calls.
    writer.SetString(L"b", "B");
    writer.SetBool(L"A", true);
    writer.Save();
    EXPECT_EQ(Read(), "# Max = 1\nMaxLogCount = 7\nother = x\nA = yes\nb = B\n");
    // A successful Save empties the queue, so a second one would not write the entries again.
    EXPECT_EQ(writer.GetQueuedCount(), 0u);
    // The saved file reads back.
    CRegistryOptionsReader reader(path_);
    int32_t count = 0;
    EXPECT_TRUE(reader.GetInt32(L"maxlogcount", count));
    EXPECT_EQ(count, 7);
}

TEST_F(KeyValueConfig, SaveCreatesAMissingFileAndAddsAMissingFinalNewline) {
    {
        COptionsWriter writer(path_);
        writer.SetInt32(L"MaxLogCount", 7);
        writer.Save();
    }
    EXPECT_EQ(Read(), "MaxLogCount = 7\n");
    struct stat record {};
    ASSERT_EQ(::stat(path_.c_str(), &record), 0);
    // A file that Save creates is open to its owner only.
    EXPECT_EQ(record.st_mode & 0777, 0600u);

    // Nothing is queued for the first Save, yet it completes the last line. Without that break,
    // the next entry added would run into "last=2". The CRLF of the untouched line is kept.
    Write("a=1\r\nlast=2");
    COptionsWriter writer(path_);
    writer.Save();
    EXPECT_EQ(Read(), "a=1\r\nlast=2\n");
    // The largest 64-bit value must be accepted by the setter, even though the next call replaces
    // it before anything is saved.
    writer.SetUInt64(L"LAST", 18446744073709551615ULL);
    writer.SetUInt64(L"last", 3);  // replaces the value, keeps the first spelling
    writer.SetInt64(L"n", -9000000000LL);
    writer.Save();
    EXPECT_EQ(Read(), "a=1\r\nLAST = 3\nn = -9000000000\n");
}

TEST_F(KeyValueConfig, SaveReplacesTheFileKeepingModeOwnerAndLink) {
    Write("a=1\n");
    // Differs from the 0600 of a newly created file, so finding 0640 afterwards proves that the
    // mode was carried over.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    const std::string link = dir_ + "/Link";
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);

    // Saving through the link must replace its target. Renaming onto the link's own path would
    // turn the link into a plain file and leave the target as it was.
    COptionsWriter writer(link);
    writer.SetInt32(L"a", 2);
    writer.Save();

    struct stat after {};
    // lstat looks at the link itself; stat would follow it and could not show that it is still a
    // link.
    ASSERT_EQ(::lstat(link.c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place, not a rewrite
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Read(), "a = 2\n");
    // The two entries are the file and the link.
    EXPECT_EQ(EntriesInFolder(), 2u);  // no temporary file left
}

TEST_F(KeyValueConfig, FailedSaveLeavesTheOldFileAndKeepsTheQueue) {
    const std::string old_content = "keep = " + std::string(100, 'k') + "\n";
    Write(old_content);
    COptionsWriter writer(path_);
    // The new content is 108 bytes of old text plus 2007 for this entry, well over the 512 bytes
    // allowed below.
    writer.SetString(L"big", std::string(2000, 'x'));

    // A file size limit makes the write of the new content fail half way.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Once it is ignored, the write returns an error that
    // Save can report.
    const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // afterwards.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The failure is kept as text and checked later, so that the limit and the signal handler are
    // restored before any check can fail or write output.
    const std::string failure = what_of([&] { writer.Save(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_EQ(failure.compare(0, 8, "File too"), 0) << failure;
    // The write that fails goes to a temporary file next to the target, which is why the old
    // content survives.
    EXPECT_NE(failure.find("POSIX: Failed to write data to the file [" + path_ + ".tmp."), std::string::npos)
        << failure;
    EXPECT_EQ(Read(), old_content);
    EXPECT_EQ(EntriesInFolder(), 1u);
    // The entry stays queued after the failure, so the Save below succeeds without setting it
    // again.
    EXPECT_EQ(writer.GetQueuedCount(), 1u);

    writer.Save();
    EXPECT_EQ(Read(), old_content + "big = " + std::string(2000, 'x') + "\n");
}

TEST_F(KeyValueConfig, EntriesThatWouldBreakTheFileAreRefused) {
    // A line break in a value would add a line of its own, here a second option "FipsMode = no".
    // Blanks at the ends would be trimmed on reading, and a leading "#" would turn the entry into
    // a comment. For the long entry, "long = " and 2040 bytes make 2047, one more than allowed.
    struct Case {
        std::wstring key;
        std::string value;
        const char* message;
    } cases[] = {
        {L"User", "bob\nFipsMode = no",
         "Invalid value of the option [User]: it must not contain line breaks or zero bytes."},
        {L"User", "bob\r",
         "Invalid value of the option [User]: it must not contain line breaks or zero bytes."},
        {L"User", std::string("a\0b", 3),
         "Invalid value of the option [User]: it must not contain line breaks or zero bytes."},
        {L"User", "\xff", "Invalid value of the option [User]: it is not valid UTF-8."},
        {L"e", " ", "Invalid value of the option [e]: it must not begin or end with a blank or a tab."},
        {L"e", " x", "Invalid value of the option [e]: it must not begin or end with a blank or a tab."},
        {L"e", "x\t", "Invalid value of the option [e]: it must not begin or end with a blank or a tab."},
        {L"A\nB", "1", "Invalid option key: it must not contain line breaks or zero bytes."},
        {L"a=b", "1", "Invalid option key [a=b]: it must not contain '='."},
        {L"#a", "1", "Invalid option key [#a]: it must not begin with '#'."},
        {L" a", "1", "Invalid option key [ a]: it must not begin or end with a blank or a tab."},
        {L"a\t", "1", "Invalid option key [a\t]: it must not begin or end with a blank or a tab."},
        {L"long", std::string(2040, 'v'), "Option [long] is too long: its line would exceed 2046 bytes."},
        {L"", "", "Invalid option key: it is empty."},
    };
    // All refused entries go to this one writer; the count of 1 further down shows that none of
    // them was queued.
    COptionsWriter writer(path_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(what_of([&] { writer.SetString(c.key, c.value); }), c.message);
    }
    // The key is checked for the numeric setters too, not only for strings.
    EXPECT_EQ(what_of([&] { writer.SetInt32(L"x=y", 1); }),
              "Invalid option key [x=y]: it must not contain '='.");
    writer.SetString(L"a#b", std::string(2039, 'v'));  // '#' inside a key and the longest line pass
    EXPECT_EQ(writer.GetQueuedCount(), 1u);
    writer.Save();
    CRegistryOptionsReader reader(path_);
    std::string value;
    EXPECT_TRUE(reader.GetString(L"A#B", value));
    EXPECT_EQ(value.size(), 2039u);
}

// The writer reads a file's lines and keys as the reader does: these files once made Save add a
// second line for a key the reader already saw, after which the whole file was refused.
TEST_F(KeyValueConfig, SaveAlwaysReadsBackWithTheSavedValues) {
    // In the first case "a=" and 2045 letters fill a piece of 2047 bytes, so the reader sees "k=1"
    // as a line of its own. Save has to find k there and replace it; adding another k would make a
    // duplicate.
    struct Case {
        const char* what;
        std::string content;
        std::wstring key;
        std::string value;
    } cases[] = {
        {"key after a 2047-byte piece", "a=" + std::string(2045, 'x') + "k=1\n", L"k", "2"},
        {"text after a zero byte", std::string("\0=\n=", 4), L"z", "1"},
        {"key hidden behind a zero byte", std::string("k=1\0tail\n", 10), L"K", "2"},
        {"no final line break", "k=1", L"k", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.content);
        COptionsWriter writer(path_);
        writer.SetString(c.key, c.value);
        writer.Save();
        // Loading throws on a malformed or repeated line, so getting a configuration back already
        // proves that the reader accepts the saved file.
        const auto config = lin::lin_etcconfig_t::load(path_);
        ASSERT_TRUE(config);
        std::wstring read;
        EXPECT_TRUE(config->find_value(c.key, read));
        EXPECT_EQ(util::wide_to_utf8(read), c.value);
    }
}

TEST_F(KeyValueConfig, SaveRefusesContentTheReaderWouldNotReadBack) {
    // Keys are compared without case, so a and A are the same option.
    const std::string broken = "a=1\nA=2\n";  // the reader refuses the duplicate already
    Write(broken);
    COptionsWriter writer(path_);
    writer.SetString(L"b", "3");
    // Save tests the merged content with the reader's rules before replacing the file. The fault
    // is in the old lines and not in the queued b, but the save is refused as a whole.
    EXPECT_EQ(what_of([&] { writer.Save(); }),
              "Option is duplicated at line 2: 'A=2'\n--tr:Unable to save the configuration file [" + path_ +
                  "]: it would not read back as written.");
    EXPECT_EQ(Read(), broken);
    // A refused Save keeps its queue, as a failed write does.
    EXPECT_EQ(writer.GetQueuedCount(), 1u);
}

TEST_F(KeyValueConfig, UnsavedEntriesAreReported) {
    test_support::log_capture_t capture;
    {
        // The inner block ends the writer's life while the capture is still active, because the
        // warning comes from its destructor. It gives the number of entries and not their keys or
        // values.
        COptionsWriter writer(path_);
        writer.SetInt32(L"a", 1);
        writer.SetInt32(L"b", 2);
    }
    EXPECT_EQ(capture.bodies(), "         | WARN|Options writer has 2 unsaved options.\n");
}
