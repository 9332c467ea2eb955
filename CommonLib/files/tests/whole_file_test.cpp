#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// A file in memory that records the size of every write and can claim a size other than its
// content's (a file that grew or shrank after the size query).
class MemoryFile : public IIoFile {
public:
    explicit MemoryFile(std::string content = std::string())
        : content_(std::move(content)), size_(content_.size()) {}
    std::string get_path() const override { return "memory"; }
    uint64_t get_size() const override { return size_; }
    void write(uint64_t count, const void* data) override {
        writes.push_back(count);
        content_.append(static_cast<const char*>(data), count);
    }
    uint64_t read(void* buffer, uint64_t count) override {
        const uint64_t n = std::min<uint64_t>(count, content_.size() - position_);
        std::memcpy(buffer, content_.data() + position_, n);
        position_ += n;
        return n;
    }
    void claim_size(uint64_t size) { size_ = size; }
    const std::string& content() const { return content_; }

    std::vector<uint64_t> writes;

private:
    std::string content_;
    uint64_t size_;
    uint64_t position_ = 0;
};

std::string pattern(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

}  // namespace

TEST(WriteAllFile, WritesInPiecesOfAtMost1024Bytes) {
    struct Case {
        size_t size;
        std::vector<uint64_t> writes;
    } cases[] = {
        {2500, {1024, 1024, 452}},
        {1024, {1024}},
        {1, {1}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        MemoryFile file;
        write_all_file(file, pattern(c.size));
        EXPECT_EQ(file.writes, c.writes);
        EXPECT_EQ(file.content(), pattern(c.size));
    }
}

TEST(WriteAllFile, FailureGetsItsTraceLine) {
    test_support::temp_folder_t folder("kavor whole file");
    const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(folder.path() + "/f");
    file->close();
    const std::string what = test_support::what_of([&] { write_all_file(*file, "abc"); });
    EXPECT_EQ(what.substr(what.rfind('\n') + 1), "--tr:IIoFile: Failed to write all file.");
}

TEST(ReadAllFile, ReadsARealFileIntoABufferOrAText) {
    test_support::temp_folder_t folder("kavor whole file");
    const std::string path = folder.path() + "/f";
    std::ofstream(path, std::ios::binary) << pattern(3000);

    std::string text = "previous";
    read_all_file(*posix::posix_file_t::OpenForRead(path), text);
    EXPECT_EQ(text, pattern(3000));

    std::vector<char> buffer(2999, 'x');
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] {
                  read_all_file(*posix::posix_file_t::OpenForRead(path), buffer.data(), buffer.size(), true);
              }),
              "Size of buffer [2999] less than file size [3000]\n--tr:IIoFile: Failed to read all file into "
              "buffer.");
    EXPECT_EQ(buffer, std::vector<char>(2999, 'x'));
}

TEST(ReadAllFile, ZeroFillsTheRestOfTheBuffer) {
    for (const bool zero_fill : {true, false}) {
        SCOPED_TRACE(zero_fill);
        MemoryFile file(pattern(10));
        std::vector<char> buffer(16, 'x');
        EXPECT_EQ(read_all_file(file, buffer.data(), buffer.size(), zero_fill), 10u);
        EXPECT_EQ(std::string(buffer.data(), 10), pattern(10));
        EXPECT_EQ(std::string(buffer.data() + 10, 6), std::string(6, zero_fill ? '\0' : 'x'));
    }
}

TEST(ReadAllFile, FileThatChangedSizeAfterTheQuery) {
    MemoryFile grown(pattern(3000));
    grown.claim_size(2000);
    std::vector<char> buffer(2500);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { read_all_file(grown, buffer.data(), buffer.size(), false); }),
              "The size of the data read [3000] has exceeded the buffer size [2500]\n"
              "--tr:IIoFile: Failed to read all file into buffer.");

    MemoryFile grown_text(pattern(3000));
    grown_text.claim_size(2000);
    std::string text;
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { read_all_file(grown_text, text); }),
              "The size of the data read [2048] has exceeded the buffer size [2000]\n"
              "--tr:IIoFile: Failed to read all file into buffer.\n"
              "--tr:IIoFile: Failed to read all file into string.");

    MemoryFile shrunk(pattern(5));
    shrunk.claim_size(8);
    read_all_file(shrunk, text);
    EXPECT_EQ(text, pattern(5) + std::string(3, '\0'));
}
