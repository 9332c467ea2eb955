/*
 * Creates, opens and fails to open real files through the factory, then checks both the device
 * returned and what lies on disk. The fixture gives a test a path inside a temporary folder, with
 * helpers that write, read and look for the file without going through the factory. A failed
 * creation is expected to state the reason first and to end with a trace line that repeats the
 * request; creation_line builds that last part. Further tests cover seeking on an open device and
 * the names of the creation modes.
 */
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/hosted_file_dev.h"
#include "CommonLib/streams/hosted_file_factory.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using io::file::file_template_params_t;

boost::shared_ptr<file_template_params_t> sized(uint64_t size) {
    auto params = boost::make_shared<file_template_params_t>();
    params->file_size = size;
    return params;
}

class HostedFile : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is closed and complete when the statement ends.
    void write_file(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string content() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists() const {
        struct stat record;
        return ::stat(path_.c_str(), &record) == 0;
    }
    std::string creation_line(bool read_only, const std::string& mode, const std::string& params) const {
        return "--tr:Failed to create file. File path: [" + path_ + "]. Read only mode: [" +
               (read_only ? "true" : "false") + "]. Disposition mode: [" + mode +
               "]. Template parameters: [" + params + "].";
    }

    // Must stay declared before path_, whose initializer calls folder_.path(): members are
    // initialized in order of declaration.
    test_support::temp_folder_t folder_{"kavor hosted file"};
    const std::string path_ = folder_.path() + "/data file";
    io::file::hosted_file_factory_t factory_;
};

TEST_F(HostedFile, ReadOnlyAcceptsOnlyOpenExistingAndTheCreationLineNamesTheRequest) {
    write_file("abc");
    // Missing template parameters print as an empty text, a size prints with its thousands
    // grouped, and a value outside the named modes prints as its number.
    const struct {
        EFileCreateMode mode;
        boost::shared_ptr<file_template_params_t> params;
        const char* mode_text;
        const char* params_text;
    } cases[] = {
        {ECreateNew, nullptr, "ECreateNew", ""},
        {EOpenAlways, sized(0), "EOpenAlways", "file size: 0"},
        {ECreateAlways, sized(1234567), "ECreateAlways", "file size: 1,234,567"},
        {static_cast<EFileCreateMode>(9), nullptr, "EFileCreateMode: 9", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode_text);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                      [&] { factory_.create_file_dev(path_, true, row.mode, row.params); }),
                  "Unsupported disposition mode for read-only file access.\n" +
                      creation_line(true, row.mode_text, row.params_text));
    }
    // Even ECreateAlways is refused before it can touch the file.
    EXPECT_EQ(content(), "abc");

    const auto dev = factory_.create_file_dev(path_, true, EOpenExisting, nullptr);
    char buffer[8] = {};
    // A read stops at the end of the file: 8 bytes asked for, 3 returned.
    EXPECT_EQ(dev->read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_ANY_THROW(dev->write("x", 1));
}

TEST_F(HostedFile, ReadWriteDispositionsOpenCreateOrReplaceTheFile) {
    const std::string mib(1 << 20, 'm');
    // The template's size counts when a file is made, not when one is found: with sized(4096) a
    // missing file becomes 4096 zero bytes, while "abc" stays 3 bytes long. EOpenExisting also
    // creates a missing file when access is read-write.
    const struct {
        const char* name;
        const char* existing;  // nullptr: no file
        EFileCreateMode mode;
        boost::shared_ptr<file_template_params_t> params;
        std::string expected;
    } cases[] = {
        {"open existing creates a missing file with the template's size", nullptr, EOpenExisting, sized(4096),
         std::string(4096, '\0')},
        {"open existing keeps an existing file as it is", "abc", EOpenExisting, sized(4096), "abc"},
        {"open always keeps an existing file", "abc", EOpenAlways, nullptr, "abc"},
        {"create new without a template makes an empty file", nullptr, ECreateNew, nullptr, ""},
        {"create always replaces the file by one of the template's size", mib.c_str(), ECreateAlways,
         sized(0), ""},
        {"create always of a missing file", nullptr, ECreateAlways, sized(10), std::string(10, '\0')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ::unlink(path_.c_str());
        // The unlink above lets each row start without a file; its result is ignored, as there may
        // be none to remove.
        if (row.existing != nullptr) {
            write_file(row.existing);
        }
        const auto dev = factory_.create_file_dev(path_, false, row.mode, row.params);
        // Size and contents are checked while the device is still open, so neither may wait for it
        // to be closed.
        EXPECT_EQ(dev->get_size(), row.expected.size());
        EXPECT_EQ(content(), row.expected);
    }
}

TEST_F(HostedFile, CreateNewOfAnExistingFileFailsAndLeavesIt) {
    write_file("abc");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { factory_.create_file_dev(path_, false, ECreateNew, sized(1234567)); }),
              "File already exists. File path: [" + path_ + "]. Disposition mode: [ECreateNew].\n" +
                  creation_line(false, "ECreateNew", "file size: 1,234,567"));
    EXPECT_EQ(content(), "abc");
}

TEST_F(HostedFile, TooLittleRoomFailsTheCreationAndEnsureSpaceWithoutGrowingTheFile) {
    // 2^62 = 4611686018427387904 bytes, more than the disk can offer; the error texts show it both
    // plain and with commas.
    const uint64_t huge = uint64_t{1} << 62;
    const std::string creation =
        test_support::what_of([&] { factory_.create_file_dev(path_, false, ECreateNew, sized(huge)); });
    const std::string lines = "\n--tr:Insufficient disk space. Cannot create file [" + path_ +
                              "]. Required disk space [4611686018427387904].\n" +
                              creation_line(false, "ECreateNew", "file size: 4,611,686,018,427,387,904");
    // The test must stop here on a shorter text: the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(creation.size(), lines.size()) << creation;
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the line is left unchecked.
    EXPECT_EQ(creation.substr(0, creation.find('\n'))
                  .rfind("Insufficient disk space. Folder: [" + folder_.path() + "]", 0),
              0u)
        << creation;
    EXPECT_EQ(creation.substr(creation.size() - lines.size()), lines);
    // The failed creation must leave no file behind, and the ECreateNew below relies on that.
    EXPECT_FALSE(exists());

    const auto dev = factory_.create_file_dev(path_, false, ECreateNew, sized(200));
    // Less than the current 200 bytes, so this passes and the size stays as it is.
    dev->ensure_space(100);
    const std::string growth = test_support::what_of([&] { dev->ensure_space(huge); });
    // Ends before the free space figure, which depends on the machine.
    const std::string expected =
        "--tr:Insufficient disk space. Cannot store data in backup file [" + path_ +
        "]. Current size: [200]. Required size: [4611686018427387904]. Free space available: [";
    EXPECT_NE(growth.find(expected), std::string::npos) << growth;
    EXPECT_EQ(dev->get_size(), 200u);
}

TEST_F(HostedFile, DeviceSeeksByMethodAndRefusesAnUnknownOne) {
    const auto dev = factory_.create_file_dev(path_, false, EOpenAlways, nullptr);
    EXPECT_EQ(dev->write("0123456789", 10), 10u);
    // Method 0 counts from the start, 1 from the current position and 2 from the end: 2, then 2 +
    // 3 = 5; the read takes the last 5 bytes, and 10 - 4 = 6.
    EXPECT_EQ(dev->seek(2, 0), 2u);
    EXPECT_EQ(dev->seek(3, 1), 5u);
    char buffer[8] = {};
    EXPECT_EQ(dev->read(buffer, 8), 5u);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(dev->seek(-4, 2), 6u);
    dev->flush();
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { dev->seek(0, 3); }),
              "HostFS: Invalid move method: [3]. File path: [" + path_ + "].");
}

TEST(EFileCreateMode, NamesEachModeAndNumbersOthers) {
    EXPECT_EQ(EFileCreateMode_to_string(EOpenExisting), "EOpenExisting");
    EXPECT_EQ(EFileCreateMode_to_string(EOpenAlways), "EOpenAlways");
    EXPECT_EQ(EFileCreateMode_to_string(ECreateAlways), "ECreateAlways");
    EXPECT_EQ(EFileCreateMode_to_string(ECreateNew), "ECreateNew");
    EXPECT_EQ(EFileCreateMode_to_string(9), "EFileCreateMode: 9");
    EXPECT_EQ(EFileCreateMode_to_string(-1), "EFileCreateMode: -1");
}

}  // namespace
