#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/posix_acl_value.h"
#include "CommonLib/files/posix_file_security.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/mem_stream.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using bytes_t = std::vector<uint8_t>;
using stream_t = io::mem_stream_tt<cnt::array_t<char>>;

bytes_t bytes_of(const stream_t& stream) {
    const auto buffer = stream.get_buffer();
    return bytes_t(buffer->begin(), buffer->end());
}

boost::shared_ptr<stream_t> stream_over(const bytes_t& bytes) {
    return boost::make_shared<stream_t>(boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end()));
}

}  // namespace

TEST(PosixFileSecurity, BlobIsHeaderThenThreeSixtyFourBitValues) {
    const bytes_t expected = {0x4E, 0x49, 0x58, 0xE8, 0x03, 0,    0,    0, 0, 0, 0, 0xE8, 0x03, 0,
                              0,    0,    0,    0,    0,    0xA4, 0x01, 0, 0, 0, 0, 0,    0};
    const bytes_t blob = posix::posix_file_security(1000, 1000, 0644).Serialize();
    EXPECT_EQ(blob, expected);
    EXPECT_EQ(blob.size(), posix::posix_file_security::Size());

    const auto back = posix::posix_file_security::Deserialize(blob);
    EXPECT_EQ(back->GetOwner(), 1000u);
    EXPECT_EQ(back->GetGroup(), 1000u);
    EXPECT_EQ(back->GetMode(), 0644u);
}

TEST(PosixFileSecurity, RefusesBlobsOfAnotherSizeOrHeader) {
    bytes_t wrong_header = posix::posix_file_security(1, 2, 3).Serialize();
    wrong_header[0] = 'A';
    wrong_header[1] = 'B';
    wrong_header[2] = 'C';
    struct Case {
        const char* name;
        bytes_t blob;
        const char* text;
    } cases[] = {
        {"26 bytes", bytes_t(26, 0),
         "Invalid security buffer size: 26 != 27\n--tr:posix_file_security failed to deserialize."},
        {"28 bytes", bytes_t(28, 0),
         "Invalid security buffer size: 28 != 27\n--tr:posix_file_security failed to deserialize."},
        {"header ABC", wrong_header,
         "Invalid security buffer data, header: 41 42 43.\n--tr:posix_file_security failed to deserialize."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                      [&] { posix::posix_file_security::Deserialize(c.blob); }),
                  c.text);
    }
}

TEST(PosixFileSecurity, ReadsAndAppliesOwnerGroupAndMode) {
    test_support::TempFolder folder("kavor-security");
    const std::string source = folder.Path() + "/source";
    const std::string target = folder.Path() + "/target";
    std::ofstream(source) << "s";
    std::ofstream(target) << "t";
    ::chmod(source.c_str(), 02750);

    const auto security = posix::posix_file_security::GetFileSecurity(source);
    EXPECT_EQ(security->GetMode(), 02750u);
    EXPECT_EQ(security->GetOwner(), ::geteuid());
    posix::posix_file_security::Deserialize(security->Serialize())->Apply(target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02750u);

    const std::string missing = folder.Path() + "/missing";
    const std::string text =
        test_support::what_of([&] { posix::posix_file_security::GetFileSecurity(missing); });
    EXPECT_NE(text.find("\n--tr:posix_file_security failed to get file security, path: " + missing),
              std::string::npos)
        << text;
}

TEST(CPosixAclValue, BlockHoldsTagAndOnlyThePresentTexts) {
    struct Case {
        const char* name;
        CPosixAclValue value;
        bytes_t block;
    } cases[] = {
        {"both absent", CPosixAclValue(), {0x61, 0x63, 0x6C, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"access of 6 bytes",
         CPosixAclValue(std::string("u::rw-"), CPosixAclValue::text_t()),
         {0x61, 0x63, 0x6C, 0x64, 1, 0, 0, 0, 6, 0, 0, 0, 'u', ':', ':', 'r', 'w', '-', 0, 0, 0, 0}},
        {"empty default present",
         CPosixAclValue(CPosixAclValue::text_t(), std::string()),
         {0x61, 0x63, 0x6C, 0x64, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream_t out;
        c.value.Serialize(out);
        EXPECT_EQ(bytes_of(out), c.block);

        CPosixAclValue back(std::string("old"), std::string("old"));
        back.Deserialize(*stream_over(c.block));
        EXPECT_EQ(back, c.value);
    }
}

TEST(CPosixAclValue, RefusesBadOrTruncatedBlocksAndKeepsItsValue) {
    const std::string wrapped = "\n--tr:Failed to unserialize ACL data into stream.";
    struct Case {
        const char* name;
        bytes_t block;
        std::string text;
    } cases[] = {
        {"bad tag", {'a', 'c', 'l', 'x', 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid ACL data." + wrapped},
        {"short tag",
         {'a', 'c'},
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4)." +
             wrapped},
        {"text ends early",
         {'a', 'c', 'l', 'd', 1, 0, 0, 0, 6, 0, 0, 0, 'u', ':'},
         "Failed to retrieve string from the IO device: received less bytes (2) than expected (6)." +
             wrapped},
        {"huge announced length",
         {'a', 'c', 'l', 'd', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
         "The string size (4294967295 bytes) exceeds the limit of 67108864 bytes." + wrapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPosixAclValue value(std::string("kept"), CPosixAclValue::text_t());
        EXPECT_EQ(
            test_support::what_of<exc::runtime_exc_t>([&] { value.Deserialize(*stream_over(c.block)); }),
            c.text);
        EXPECT_EQ(value, CPosixAclValue(std::string("kept"), CPosixAclValue::text_t()));
    }
}
