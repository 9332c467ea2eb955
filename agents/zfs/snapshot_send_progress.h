// zfssupport::backup::CSnapshotSendProgress: what the standard error of a send pipeline says of
// its progress. It relies on the parsable verbose output of `zfs send -P -v`: a first line
// (not used), a second line "size<TAB><bytes>" with the size of the stream, and then one line per
// progress report whose second word is the count of bytes sent so far:
//
//   full	tank/a@s	10216        (ignored)
//   size	10216                  estimate = 10216
//   12:00:01	4096	tank/a@s    transferred = 4096
//   cannot receive new filesystem stream: destination 'tank/b' exists     kept as text
//
// Words are separated by white space. A line that says nothing of the progress (from the third
// line on, one whose second word holds no decimal number or that has one word only; a second
// line other than "size" with its number; a first line that is no header of a send, "full" or
// "incremental") is a message of the send or of the receive, such as why the receive failed: it
// is kept as text, and reading goes on. Thread-safety: OnLine runs on the runner's
// standard-error thread, GetStatistics and GetText on any other; the counters and the text are
// guarded by one mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace zfssupport {
namespace backup {

class CSnapshotSendProgress {
public:
    // Takes the next line. Never throws for the line's content.
    void OnLine(const std::string& line);
    // (estimated bytes, transferred bytes); (0, 0) until the lines have said otherwise.
    std::pair<uint64_t, uint64_t> GetStatistics() const;
    // The lines that were no progress lines, in order, joined by "\n"; the first 4096 bytes of
    // them, then "..." when more came.
    std::string GetText() const;

private:
    void keep(const std::string& line);

    uint64_t lineCounter_ = 0;  // lines seen, up to 3; only OnLine's thread uses it
    mutable std::mutex mutex_;
    uint64_t estimateBytes_ = 0;     // guarded by mutex_
    uint64_t transferredBytes_ = 0;  // guarded by mutex_
    std::string text_;               // guarded by mutex_
    bool text_cut_ = false;          // guarded by mutex_
};

}  // namespace backup
}  // namespace zfssupport
