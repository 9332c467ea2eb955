#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/file_info.h"
#include "CommonLib/files/fs_file_records.h"
#include "CommonLib/files/posix_acl_value.h"
#include "CommonLib/files/posix_file_security.h"
#include "CommonLib/files/posix_xattrs.h"
#include "CommonLib/files/xattr_util.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/log_capture.h"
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

bytes_t bytes(const std::string& text) {
    return bytes_t(text.begin(), text.end());
}

// A temporary folder with a file and a link to it.
class FileRecords : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(file_) << "12345";
        ASSERT_EQ(::symlink("file", link_.c_str()), 0);
    }

    test_support::temp_folder_t folder_{"kavor-records"};
    const std::string file_ = folder_.path() + "/file";
    const std::string link_ = folder_.path() + "/link";
};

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
    test_support::temp_folder_t folder("kavor-security");
    const std::string source = folder.path() + "/source";
    const std::string target = folder.path() + "/target";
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

    const std::string missing = folder.path() + "/missing";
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

TEST(PosixXattrs, BlockListsCountThenNamesAndValues) {
    PosixXattrs xattrs;
    xattrs.Add("user.a", {0x01, 0x02});
    stream_t out;
    xattrs.Serialize(out);
    const bytes_t expected = {1, 0, 0, 0, 6, 0, 0, 0, 'u', 's', 'e', 'r', '.', 'a', 2, 0, 0, 0, 0x01, 0x02};
    EXPECT_EQ(bytes_of(out), expected);

    PosixXattrs back;
    back.Add("old", {});
    back.Deserialize(*stream_over(expected));
    EXPECT_EQ(back, xattrs);
}

TEST(PosixXattrs, FindsTheFirstEntryByExactNameAndGuardsItsIndex) {
    PosixXattrs xattrs;
    xattrs.Add("user.a", bytes("first"));
    xattrs.Add("user.a", bytes("second"));
    std::string text;
    EXPECT_TRUE(xattrs.Find("user.a", text));
    EXPECT_EQ(text, "first");
    bytes_t value = bytes("untouched");
    EXPECT_FALSE(xattrs.Find("user.A", value));
    EXPECT_EQ(value, bytes("untouched"));
    EXPECT_EQ(xattrs.At(1).value, bytes("second"));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { xattrs.At(2); }),
              "PosixXattrs out-of-bounds access");
}

TEST(PosixXattrs, RefusesTruncatedBlocksAndKeepsItsList) {
    const std::string wrapped = "\n--tr:Failed to deserialize xattrs.";
    struct Case {
        const char* name;
        bytes_t block;
        std::string text;
    } cases[] = {
        {"short count",
         {1, 0},
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4)." +
             wrapped},
        {"name ends early",
         {1, 0, 0, 0, 6, 0, 0, 0, 'u', 's'},
         "Failed to retrieve string from the IO device: received less bytes (2) than expected (6)." +
             wrapped},
        {"value ends early",
         {1, 0, 0, 0, 1, 0, 0, 0, 'n', 3, 0, 0, 0, 'v'},
         "Failed to retrieve value from the binary stream: received less bytes (1) than expected (3)." +
             wrapped},
        {"more entries announced than sent",
         {2, 0, 0, 0, 1, 0, 0, 0, 'n', 0, 0, 0, 0},
         "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4)." +
             wrapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosixXattrs xattrs;
        xattrs.Add("kept", {});
        EXPECT_EQ(
            test_support::what_of<exc::runtime_exc_t>([&] { xattrs.Deserialize(*stream_over(c.block)); }),
            c.text);
        EXPECT_EQ(xattrs.Size(), 1u);
    }
}

TEST_F(FileRecords, XAttrUtilWritesReadsListsAndRemovesOnARealFile) {
    CXAttrUtil::SetValue(file_, "user.first", bytes("one"), false);
    CXAttrUtil::SetValue(link_, "user.second", {}, true);  // through the link, on the file
    EXPECT_EQ(CXAttrUtil::GetValue(file_, "user.first", false), bytes("one"));
    EXPECT_EQ(CXAttrUtil::GetValue(link_, "user.first", true), bytes("one"));
    EXPECT_TRUE(CXAttrUtil::GetValue(file_, "user.absent", false).empty());

    const PosixXattrs listed = CXAttrUtil::List(file_, false);
    std::string first;
    bytes_t second = bytes("x");
    EXPECT_EQ(listed.Size(), 2u);
    EXPECT_TRUE(listed.Find("user.first", first));
    EXPECT_EQ(first, "one");
    EXPECT_TRUE(listed.Find("user.second", second));
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(CXAttrUtil::List(link_, false).Size(), 0u);

    CXAttrUtil::Remove(file_, "user.first", false);
    try {
        CXAttrUtil::Remove(file_, "user.first", false);
        FAIL() << "an absent attribute was removed";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENODATA);
        EXPECT_EQ(std::string(e.what()),
                  std::string(std::strerror(ENODATA)) +
                      "\nFailed to remove xattr [user.first].\n--tr:CXAttrUtil: Failed to "
                      "remove xattr [user.first] for [" +
                      file_ + "] (follow link: [false].");
    }
}

TEST_F(FileRecords, XAttrUtilListOfAMissingPathLogsOnCliAndThrows) {
    const std::string missing = folder_.path() + "/missing";
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { CXAttrUtil::List(missing, false); }),
              std::string(std::strerror(ENOENT)) +
                  "\nFailed to get size of xattrs buffer.\n--tr:CXAttrUtil: Failed to list xattrs of [" +
                  missing + "] (follow link: [false].");
    EXPECT_NE(capture.bodies().find("cli      | ERR | Retrieving xattrs for file [" + missing +
                                    "] failed with errno 2.\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(FileRecords, XattrsCollectedFromOnePathApplyToAnother) {
    const std::string target = folder_.path() + "/target";
    std::ofstream(target) << "t";
    CXAttrUtil::SetValue(file_, "user.kept", bytes("k"), false);
    CXAttrUtil::SetValue(target, "user.other", bytes("o"), false);
    PosixXattrs xattrs;
    xattrs.Collect(file_);
    xattrs.Apply(target);
    EXPECT_EQ(CXAttrUtil::GetValue(target, "user.kept", false), bytes("k"));
    EXPECT_EQ(CXAttrUtil::GetValue(target, "user.other", false), bytes("o"));

    // Links carry no user attributes: the first entry fails and names the path.
    const std::string text = test_support::what_of<posix::errno_exc_t>([&] { xattrs.Apply(link_); });
    EXPECT_NE(text.find("\n--tr:Failed to apply xattrs to file [" + link_ + "]."), std::string::npos) << text;
}

TEST_F(FileRecords, FileInfoDescribesTheLinkItself) {
    ::chmod(file_.c_str(), 0750);
    CXAttrUtil::SetValue(file_, "user.tag", bytes("t"), false);
    const CFileInfo file(file_, true);
    EXPECT_TRUE(file.IsRegularFile());
    EXPECT_EQ(file.meta.mode.value(), 750u);
    EXPECT_TRUE(file.meta.mode.has_value());
    EXPECT_EQ(file.size.value(), 5u);
    EXPECT_EQ(file.link_count.value(), 1u);
    EXPECT_EQ(file.meta.creation_time, file.meta.modification_time);
    EXPECT_TRUE(file.IsValid());
    ASSERT_TRUE(file.meta.xattrs.has_value());
    EXPECT_EQ(file.meta.xattrs.value().Size(), 1u);
    EXPECT_EQ(file.ToString(), "Name: [file], FileType: [0], Size: 5");

    const CFileInfo link(link_, false);
    EXPECT_EQ(link.type.value(), EFileTypeSymbolicLink);
    EXPECT_TRUE(link.type.has_value());
    EXPECT_EQ(link.size.value(), 4u);  // the stored text "file"
    EXPECT_TRUE(link.meta.owner.has_value());
    EXPECT_TRUE(link.meta.group.has_value());
    EXPECT_FALSE(link.meta.mode.has_value());
    EXPECT_FALSE(link.meta.xattrs.has_value());
}

TEST_F(FileRecords, FileInfoOfAMissingPathNamesIt) {
    const std::string missing = folder_.path() + "/missing";
    try {
        CFileInfo info(missing, true);
        FAIL() << "a missing path has a record";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) + "\nlstat failed. Path: [" +
                                             missing + "]\n--tr:Can't get info for file [" + missing + "].");
    }
}

TEST(CFileInfo, EmptyRecordRendersEveryPlaceUndefined) {
    const CFileInfo empty;
    EXPECT_EQ(empty.ToString(), "Name: [undefined], FileType: [undefined], Size: undefined");
    EXPECT_EQ(empty.type.value(), EFileTypeOther);
    EXPECT_FALSE(empty.IsValid());
}

TEST(CFileMeta, ModeIsCodedOneDecimalDigitPerOctalDigit) {
    struct Case {
        mode_t bits;
        uint32_t coded;
    } cases[] = {{0755, 755}, {0750, 750}, {0, 0}, {04711, 4711}, {07777, 7777}, {0007, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coded);
        EXPECT_EQ(CFileMeta::ModeToDecimalCoded(c.bits), c.coded);
        EXPECT_EQ(CFileMeta::ModeFromDecimalCoded(c.coded), c.bits);
    }
}

TEST_F(FileRecords, RecordsRoundTripThroughTheirBinaryForms) {
    CFileInfo info(file_, false);
    info.meta.attributes.set(CFileAttributes(0x21));
    info.meta.opaque = {9, 8, 7};
    info.meta.acl = CPosixAclValue(std::string("u::rwx"), std::string("d"));
    PosixXattrs xattrs;
    xattrs.Add("user.a", {1});
    info.meta.xattrs.set(xattrs);
    info.meta.modification_time = util::CDateTime(1700000000, 123456789);
    for (int with_nanoseconds : {0, 1}) {
        SCOPED_TRACE(with_nanoseconds);
        stream_t out;
        info.Serialize(out, with_nanoseconds);
        const CFileInfo back(*stream_over(bytes_of(out)), with_nanoseconds);
        EXPECT_EQ(back.ToString(), info.ToString());
        EXPECT_EQ(back.type, info.type);
        EXPECT_EQ(back.link_count, info.link_count);
        EXPECT_EQ(back.meta.attributes.value(), CFileAttributes(0x21));
        EXPECT_EQ(back.meta.owner, info.meta.owner);
        EXPECT_EQ(back.meta.mode, info.meta.mode);
        EXPECT_EQ(back.meta.acl, info.meta.acl);
        EXPECT_EQ(back.meta.xattrs, info.meta.xattrs);
        EXPECT_EQ(back.meta.opaque, info.meta.opaque);
        EXPECT_EQ(back.meta.modification_time.GetUnixTime(), 1700000000);
        EXPECT_EQ(back.meta.modification_time.GetNanoseconds(), with_nanoseconds == 1 ? 123456789u : 0u);
    }
}

TEST(CFileInfo, EmptyNameHasNoBytesAndAShortNameFails) {
    stream_t out;
    CFileInfo().Serialize(out, 0);
    const bytes_t written = bytes_of(out);
    const bytes_t head = {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(written.size(), head.size());
    EXPECT_EQ(bytes_t(written.begin(), written.begin() + head.size()), head);

    const bytes_t short_name = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'};
    CFileInfo info;
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { info.Deserialize(*stream_over(short_name), 0); }),
        "Failed to retrieve string from the IO device: received less bytes (2) than expected "
        "(5).\n--tr:Failed "
        "to deserialize file info.");
    EXPECT_FALSE(info.type.has_value());
}

TEST_F(FileRecords, MetaAppliesTimesModeAndXattrsToAnotherPath) {
    const std::string target = folder_.path() + "/target";
    std::ofstream(target) << "t";
    ::chmod(file_.c_str(), 0604);
    CXAttrUtil::SetValue(file_, "user.tag", bytes("t"), false);
    CFileInfo source(file_, true);
    source.meta.modification_time = util::CDateTime(1600000000, 5);
    source.meta.access_time = util::CDateTime(1600000100, 0);
    source.meta.creation_time = util::CDateTime(1500000000, 0);

    source.meta.Apply(target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
    EXPECT_EQ(st.st_atim.tv_sec, 1600000100);
    EXPECT_EQ(CXAttrUtil::GetValue(target, "user.tag", false), bytes("t"));

    // A link keeps no mode of its own: a record read from one applies to another link.
    const std::string other_link = folder_.path() + "/other link";
    ASSERT_EQ(::symlink("target", other_link.c_str()), 0);
    CFileInfo(link_, false).meta.Apply(other_link);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(FileRecords, MetaWithoutValidTimesChangesNothing) {
    CFileMeta meta;
    meta.mode.set(777);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { meta.Apply(file_); }),
              "FileMeta is not valid.\nCan't apply meta for file [" + file_ + "].");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 07777, 0777u);

    const std::string missing = folder_.path() + "/missing";
    CFileMeta with_mode;
    with_mode.mode.set(644);
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { with_mode.ApplySecurity(missing); }),
              std::string(std::strerror(ENOENT)) +
                  "\nFailed to set permissions.\n--tr:Can't apply security for file [" + missing + "].");
    EXPECT_NE(
        capture.bodies().find("Failed to perform [stat] operation on the file '" + missing + "', errno 2"),
        std::string::npos);
}

TEST_F(FileRecords, SecurityBlobCarriesOwnerGroupAndModeFromPathToPath) {
    const std::string target = folder_.path() + "/target";
    std::ofstream(target) << "t";
    ::chmod(file_.c_str(), 0640);
    const bytes_t blob = util::fs_get_file_security(file_);
    ASSERT_EQ(blob.size(), 27u);
    EXPECT_TRUE(util::fs_set_file_security(target, blob));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileRecords, SecurityFailuresAreLoggedNotThrown) {
    const std::string missing = folder_.path() + "/missing";
    test_support::log_capture_t capture;
    EXPECT_FALSE(util::fs_set_file_security(file_, bytes_t(26, 0)));
    bytes_t blob = {1, 2, 3};
    util::fs_get_file_security(missing, blob);
    EXPECT_EQ(blob, (bytes_t{1, 2, 3}));
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("ERR |Failed to set file security: " + file_ + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid security buffer size: 26 != 27"), std::string::npos) << log;
    EXPECT_NE(log.find("ERR |Failed to get file security: " + missing + "\n"), std::string::npos) << log;
}

TEST_F(FileRecords, RecordFunctionsTellWhetherThePathExists) {
    CFileInfo info;
    info.name.set("kept");
    EXPECT_FALSE(util::fs_get_file_info(folder_.path() + "/missing", info));
    EXPECT_EQ(info.name.value(), "kept");
    EXPECT_TRUE(util::fs_get_file_info(file_, info));
    EXPECT_EQ(info.name.value(), "file");

    const std::string target = folder_.path() + "/target";
    std::ofstream(target) << "t";
    info.meta.modification_time = util::CDateTime(1600000000, 0);
    EXPECT_TRUE(util::fs_apply_file_meta(target, info.meta));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_FALSE(util::fs_apply_file_meta(folder_.path() + "/missing", info.meta));
}

TEST(CPosixAclValue, XmlElementHoldsOnlyThePresentTexts) {
    const xmlpp::xml_document_ptr_t document = xmlpp::CreateDocument();
    const xmlpp::CXmlNode root = xmlpp::CreateChildElement(xmlpp::CXmlNode(document), "Meta");
    CPosixAclValue(CPosixAclValue::text_t(), std::string("d:u::rwx")).ToXml(root);
    EXPECT_EQ(xmlpp::SerializeDocument(document), "<Meta><PosixAclValue DefaultAcl=\"d:u::rwx\" /></Meta>");

    const CPosixAclValue back(root);
    EXPECT_FALSE(back.GetAccess().has_value());
    EXPECT_EQ(back.GetDefault(), CPosixAclValue::text_t(std::string("d:u::rwx")));

    const xmlpp::CXmlNode empty = xmlpp::CreateChildElement(root, "Empty");
    CPosixAclValue value(std::string("a"), std::string("d"));
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { value.FromXml(empty); }),
        "No XML node with name [PosixAclValue] found inside node [Empty].\n--tr:CPosixAclValue: Failed to "
        "deserialize from XML.");
}
