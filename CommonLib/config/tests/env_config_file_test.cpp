/*
 * Checks the parser for environment style files, from single lines through whole buffers to files
 * on disk. The parse functions turn text into a configuration_map_t; the read functions wrap them,
 * log a trace and, for a file that cannot be read, give an empty map where ParseConfigurationFile
 * throws. Logged lines are compared whole and in order, with parser_info and parser_warning
 * building the expected text.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/config/env_config_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// A line of the "configparser" section as the capture shows it (the name cut to 9 characters).
std::string parser_info(const std::string& text) {
    return "configpar| " + text + "\n";
}
std::string parser_warning(const std::string& text) {
    return "configpar| WARN|" + text + "\n";
}

TEST(EnvConfigFile, EachLineGivesItsKeyAndValue) {
    // A comment is cut before the "=" is looked for, so "x # y = 1" shrinks to "x" and gives no
    // entry. A line without "=" is skipped silently, but one with an empty key is kept. "export"
    // is not special and stays part of the key.
    const struct {
        const char* line;
        configuration_map_t expected;
    } cases[] = {
        {"KEY=val", {{"KEY", "val"}}},
        {" KEY = \"val\" ", {{"KEY", "val"}}},
        {"A='x y' # note", {{"A", "x y"}}},
        {"A='x#y'", {{"A", "x#y"}}},
        {"A='xy'#z", {{"A", "xy"}}},
        // Double quotes do not protect a "#": the comment starts there, the lone quote is trimmed.
        {"A=\"x#y\"", {{"A", "x"}}},
        {"A='x", {{"A", "x"}}},
        {"A=''", {{"A", ""}}},
        {"A=\"\"", {{"A", ""}}},
        {"=v", {{"", "v"}}},
        {"A=it's", {{"A", "it's"}}},
        {"\tA B\t=1", {{"A B", "1"}}},
        {"# A=1", {}},
        {"#A=1", {}},
        {"x # y = 1", {}},
        {"export A", {}},
        {"export A=1", {{"export A", "1"}}},
        {"", {}},
        {"garbage", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        // The second argument turns on the log line for each parameter; it is off here because
        // only the map matters.
        EXPECT_EQ(ParseConfigurationContent(row.line, false), row.expected);
    }
}

TEST(EnvConfigFile, KeysKeepTheirCaseAndTheLastOfARepeatedKeyWins) {
    test_support::log_capture_t capture;
    // The carriage return after "KEY=2" must not end up in the value. Each parameter is logged as
    // it is read, and the warning about the repeated A follows the line for its second value.
    EXPECT_EQ(ParseConfigurationContent("key=1\nKEY=2\r\nA=1\nA=2\n", true),
              (configuration_map_t{{"key", "1"}, {"KEY", "2"}, {"A", "2"}}));
    EXPECT_EQ(capture.bodies(),
              parser_info("Parameter [key] with value [1] has been read.") +
                  parser_info("Parameter [KEY] with value [2] has been read.") +
                  parser_info("Parameter [A] with value [1] has been read.") +
                  parser_info("Parameter [A] with value [2] has been read.") +
                  parser_warning("Parameter [A] is encountered multiple times.Value [1] is replaced "
                                 "with value [2]."));
}

TEST(EnvConfigFile, StripConfigurationCommentCutsAtTheFirstHashOutsideSingleQuotes) {
    // Surrounding blanks and the line break go as well, but the quotes stay: removing them is left
    // to the parser.
    EXPECT_EQ(StripConfigurationComment(" 'a#b' c # d\r\n"), "'a#b' c");
    EXPECT_EQ(StripConfigurationComment("\"a#b\""), "\"a");
    // A single quote that is never closed protects nothing, so the "#" still starts a comment.
    EXPECT_EQ(StripConfigurationComment("'a#b"), "'a");
    EXPECT_EQ(StripConfigurationComment("plain\t"), "plain");
}

class EnvConfigFileOnDisk : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" and zero bytes as given. The stream is a temporary, so the file is
    // closed before the test reads it.
    void write_file(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }

    // Has to stand before path_, which is built from it. The blanks in the name put blanks into
    // every path used here.
    test_support::temp_folder_t folder_{"kavor env config"};
    const std::string path_ = folder_.path() + "/kavor-environment";
};

TEST_F(EnvConfigFileOnDisk, ReadsAFileWithCrLfLinesLikeOneWithLf) {
    write_file("# proxies\r\nhttps_proxy=\"http://p:3128\"\r\nno_proxy='a,b' # internal\r\n");
    test_support::log_capture_t capture;
    EXPECT_EQ(ReadConfigurationFile(path_, false),
              (configuration_map_t{{"https_proxy", "http://p:3128"}, {"no_proxy", "a,b"}}));
    EXPECT_EQ(capture.bodies(), parser_info("Configuration file [" + path_ + "] is parsed."));
}

TEST_F(EnvConfigFileOnDisk, AFileThatCannotBeReadGivesAnEmptyMapAndOneWarning) {
    // This test writes no file, so path_ is missing, while the folder exists but cannot be read as
    // a file. Both must end the same way, without an exception.
    for (const std::string& path : {path_, folder_.path()}) {
        SCOPED_TRACE(path);
        test_support::log_capture_t capture;
        EXPECT_TRUE(ReadConfigurationFile(path, true).empty());
        EXPECT_EQ(capture.bodies(),
                  parser_info("Configuration file [" + path + "] is parsed.") +
                      parser_info("Configuration file [" + path + "] is parsed. Failed.") +
                      parser_warning("Failed to read configuration from file \"" + path + "\"."));
    }
    // The parse function passes the error on, with the missing file named first and the trace text
    // added after it.
    EXPECT_EQ(test_support::what_of([&] { ParseConfigurationFile(path_, false); }),
              "Configuration file \"" + path_ +
                  "\" does not exist.\n--tr:Failed to read configuration from file: " + path_ + ".");
}

TEST_F(EnvConfigFileOnDisk, ReadWholeFileKeepsEveryByte) {
    // The length is given because a plain literal would end at its zero byte and leave "a" alone.
    write_file(std::string("a\0b\n", 4));
    std::string content;
    ReadWholeFile(path_, content);
    EXPECT_EQ(content, std::string("a\0b\n", 4));
}

TEST(EnvConfigBuffer, ParsesUnderItsTrace) {
    test_support::log_capture_t capture;
    // A successful buffer read logs a closing "ok." line, which a successful file read does not.
    EXPECT_EQ(ReadConfigurationBuffer("A=1", false), (configuration_map_t{{"A", "1"}}));
    EXPECT_EQ(capture.bodies(), parser_info("Configuration content is parsed.") +
                                    parser_info("Configuration content is parsed. ok."));
}

}  // namespace
