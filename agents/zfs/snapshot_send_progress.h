// zfssupport::backup::CSnapshotSendProgress: what the standard error of a send pipeline says of
// its progress. It relies on the parsable verbose output of `zfs send -P -v`: a first line
// (not used), a second line "size<TAB><bytes>" with the size of the stream, and then one line per
// progress report whose second word is the count of bytes sent so far:
//
//   full	tank/a@s	10216        (ignored)
//   size	10216                  estimate = 10216
//   12:00:01	4096	tank/a@s    transferred = 4096
//
// Words are separated by white space. A message of the receive that arrives from the third line
// on is read like a progress line. Thread-safe: OnLine runs on the runner's standard-error thread,
// GetStatistics on any other; the two counters are guarded by one mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace zfssupport {
namespace backup {

class CSnapshotSendProgress {
public:
    // Takes the next line. A second word that holds no decimal number raises exc::runtime_exc_t
    // "Cannot convert string value to unsigned integer. Given string: [<word>]." and leaves the
    // counters as they were.
    void OnLine(const std::string& line);
    // (estimated bytes, transferred bytes); (0, 0) until the lines have said otherwise.
    std::pair<uint64_t, uint64_t> GetStatistics() const;

private:
    uint64_t lineCounter_ = 0;  // lines seen, up to 3; only OnLine's thread uses it
    mutable std::mutex mutex_;
    uint64_t estimateBytes_ = 0;     // guarded by mutex_
    uint64_t transferredBytes_ = 0;  // guarded by mutex_
};

}  // namespace backup
}  // namespace zfssupport
