#include "agents/zfs/snapshot_send_progress.h"

#include <vector>

#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

namespace zfssupport {
namespace backup {
namespace {

// The words of `line`, separated by white space.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    util::str_split(line, " \t\n\v\f\r", words, false);
    return words;
}

}  // namespace

void CSnapshotSendProgress::OnLine(const std::string& line) {
    if (lineCounter_ <= 2) {
        ++lineCounter_;
    }
    if (lineCounter_ == 1) {
        return;
    }
    const std::vector<std::string> words = words_of(line);
    if (words.size() < 2) {
        return;
    }
    if (lineCounter_ == 2) {
        if (words[0] == "size") {
            const uint64_t estimate = util::str_to_ullong(words[1]);
            std::lock_guard<std::mutex> lock(mutex_);
            estimateBytes_ = estimate;
        }
        return;
    }
    const uint64_t transferred = util::str_to_ullong(words[1]);
    std::lock_guard<std::mutex> lock(mutex_);
    transferredBytes_ = transferred;
}

std::pair<uint64_t, uint64_t> CSnapshotSendProgress::GetStatistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {estimateBytes_, transferredBytes_};
}

}  // namespace backup
}  // namespace zfssupport
