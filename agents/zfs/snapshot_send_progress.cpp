#include "agents/zfs/snapshot_send_progress.h"

#include <exception>
#include <vector>

#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

namespace zfssupport {
namespace backup {
namespace {

// Enough for the receive's reasons; a pipeline that writes on and on cannot grow it further.
constexpr size_t kMaxText = 4096;

// The words of `line`, separated by white space.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    util::str_split(line, " \t\n\v\f\r", words, false);
    return words;
}

// The decimal number the word begins with, as the send's reports write byte counts.
bool read_count(const std::string& word, uint64_t& count) {
    try {
        count = util::str_to_ullong(word);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void CSnapshotSendProgress::OnLine(const std::string& line) {
    if (lineCounter_ <= 2) {
        ++lineCounter_;
    }
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) {
        return;
    }
    uint64_t count = 0;
    if (lineCounter_ == 1) {
        // The send's header: its kind, the names and the size, read from the next line instead.
        if (words[0] != "full" && words[0] != "incremental") {
            keep(line);
        }
        return;
    }
    if (words.size() < 2 || !read_count(words[1], count) || (lineCounter_ == 2 && words[0] != "size")) {
        keep(line);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    (lineCounter_ == 2 ? estimateBytes_ : transferredBytes_) = count;
}

void CSnapshotSendProgress::keep(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text_cut_) {
        return;
    }
    std::string piece = text_.empty() ? line : "\n" + line;
    if (text_.size() + piece.size() > kMaxText) {
        piece.resize(kMaxText - text_.size());
        text_cut_ = true;
    }
    text_ += piece;
}

std::pair<uint64_t, uint64_t> CSnapshotSendProgress::GetStatistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {estimateBytes_, transferredBytes_};
}

std::string CSnapshotSendProgress::GetText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_cut_ ? text_ + "..." : text_;
}

}  // namespace backup
}  // namespace zfssupport
