#include "CommonLib/logging/perf/file_stat.h"

#include <boost/make_shared.hpp>

namespace perf {
namespace stat {

void CFileStat::SetPath(const CPerfEvent& event) {
    path_ = event.GetStringArg(1);
}

void CFilePerThreadStat::first_seen(uint64_t t) {
    if (first_time_ == kNoTime) {
        first_time_ = t;
    }
}

void CFilePerThreadStat::last_seen(uint64_t t) {
    if (last_time_ != kNoTime && last_time_ > t) {
        backward_steps_ += last_time_ - t;
    }
    last_time_ = t;
}

uint64_t CFilePerThreadStat::elapsed(const event_ptr_t& pending, uint64_t t) {
    return pending && t > pending->GetTime() ? t - pending->GetTime() : 0;
}

void CFilePerThreadStat::OnSeekEnter(const event_ptr_t& event) {
    first_seen(event->GetTime());
    pending_seek_ = event;
    last_seen(event->GetTime());
}

void CFilePerThreadStat::OnSeekExit(const event_ptr_t& event) {
    const uint64_t t = event->GetTime();
    first_seen(t);
    seek_ticks_ += elapsed(pending_seek_, t);
    pending_seek_.reset();
    last_seen(t);
}

void CFilePerThreadStat::OnReadEnter(const event_ptr_t& event) {
    first_seen(event->GetTime());
    pending_read_ = event;
    last_seen(event->GetTime());
}

void CFilePerThreadStat::OnReadExit(const event_ptr_t& event) {
    const uint64_t t = event->GetTime();
    // Read before anything changes, so that a bad argument leaves the counters as they were.
    const int64_t bytes = pending_read_ ? pending_read_->GetIntArg(1) : 0;
    first_seen(t);
    read_ticks_ += elapsed(pending_read_, t);
    bytes_read_ += static_cast<uint64_t>(bytes);
    pending_read_.reset();
    last_seen(t);
}

void CFilePerThreadStat::OnWriteEnter(const event_ptr_t& event) {
    first_seen(event->GetTime());
    pending_write_ = event;
    last_seen(event->GetTime());
}

// The write, flush and preallocate exits keep their enter: a second exit counts from it again.
void CFilePerThreadStat::OnWriteExit(const event_ptr_t& event) {
    const uint64_t t = event->GetTime();
    first_seen(t);
    write_ticks_ += elapsed(pending_write_, t);
    last_seen(t);
}

void CFilePerThreadStat::OnFlushEnter(const event_ptr_t& event) {
    first_seen(event->GetTime());
    pending_flush_ = event;
    last_seen(event->GetTime());
}

// Flushes have no counter of their own; their events only widen the span.
void CFilePerThreadStat::OnFlushExit(const event_ptr_t& event) {
    first_seen(event->GetTime());
    last_seen(event->GetTime());
}

void CFilePerThreadStat::OnPreallocateEnter(const event_ptr_t& event) {
    first_seen(event->GetTime());
    pending_preallocate_ = event;
    last_seen(event->GetTime());
}

void CFilePerThreadStat::OnPreallocateExit(const event_ptr_t& event) {
    const uint64_t t = event->GetTime();
    first_seen(t);
    preallocate_ticks_ += elapsed(pending_preallocate_, t);
    last_seen(t);
}

uint64_t CFilePerThreadStatSelection::GetStartTime() const {
    uint64_t start = kNoTime;
    for (const auto& entry : entries_) {
        const uint64_t d = entry->GetFirstTime() - entry->GetBackwardSteps();
        if (start == kNoTime) {
            start = d;
        } else if (d != kNoTime && d < start) {
            start = d;
        }
    }
    return start;
}

uint64_t CFilePerThreadStatSelection::GetEndTime() const {
    uint64_t end = kNoTime;
    for (const auto& entry : entries_) {
        const uint64_t last = entry->GetLastTime();
        if (last != kNoTime && (end == kNoTime || end < last)) {
            end = last;
        }
    }
    return end;
}

uint64_t CFilePerThreadStatSelection::SumSeekTicks() const {
    uint64_t sum = 0;
    for (const auto& entry : entries_) {
        sum += entry->GetSeekTicks();
    }
    return sum;
}

uint64_t CFilePerThreadStatSelection::SumReadTicks() const {
    uint64_t sum = 0;
    for (const auto& entry : entries_) {
        sum += entry->GetReadTicks();
    }
    return sum;
}

uint64_t CFilePerThreadStatSelection::SumBytesRead() const {
    uint64_t sum = 0;
    for (const auto& entry : entries_) {
        sum += entry->GetBytesRead();
    }
    return sum;
}

void CFileStatCollection::OnEvent(const event_ptr_t& event) {
    using handler_t = void (CFilePerThreadStat::*)(const event_ptr_t&);
    handler_t handler = nullptr;
    switch (event->GetEventId()) {
        case 257:  // seek (enter)
            handler = &CFilePerThreadStat::OnSeekEnter;
            break;
        case 258:  // seek (exit)
            handler = &CFilePerThreadStat::OnSeekExit;
            break;
        case 259:  // read (enter)
        case 267:  // read async (enter)
            handler = &CFilePerThreadStat::OnReadEnter;
            break;
        case 260:  // read (exit)
        case 268:  // read async (exit)
        case 269:  // read async (err)
            handler = &CFilePerThreadStat::OnReadExit;
            break;
        case 261:  // write (enter)
            handler = &CFilePerThreadStat::OnWriteEnter;
            break;
        case 262:  // write (exit)
            handler = &CFilePerThreadStat::OnWriteExit;
            break;
        case 263:  // flush (enter)
            handler = &CFilePerThreadStat::OnFlushEnter;
            break;
        case 264:  // flush (exit)
            handler = &CFilePerThreadStat::OnFlushExit;
            break;
        case 272:  // preallocate (enter)
            handler = &CFilePerThreadStat::OnPreallocateEnter;
            break;
        case 273:  // preallocate (exit)
            handler = &CFilePerThreadStat::OnPreallocateExit;
            break;
        case 516: {                  // CreateOrOpen (exit)
            event->GetStringArg(1);  // a bad path argument must not leave a new, nameless file
            GetFileStat(*event)->SetPath(*event);
            return;
        }
        default:  // among them CreateFile (enter), OpenFile (enter) and 515
            return;
    }
    (*GetFileThreadStat(*event).*handler)(event);
}

file_thread_stat_ptr_t CFileStatCollection::GetFileThreadStat(const CPerfEvent& event) {
    const int32_t file_id = event.GetIntArg(0);
    const int32_t thread = event.GetThreadHash();
    for (const auto& entry : file_threads_) {
        if (entry->GetFileId() == file_id && entry->GetThread() == thread) {
            return entry;
        }
    }
    file_threads_.push_back(boost::make_shared<CFilePerThreadStat>(file_id, thread));
    return file_threads_.back();
}

boost::shared_ptr<CFileStat> CFileStatCollection::GetFileStat(const CPerfEvent& event) {
    const int32_t file_id = event.GetIntArg(0);
    if (auto found = FindFileStat(file_id)) {
        return found;
    }
    files_.push_back(boost::make_shared<CFileStat>(file_id));
    return files_.back();
}

boost::shared_ptr<CFileStat> CFileStatCollection::FindFileStat(int32_t file_id) const {
    for (const auto& file : files_) {
        if (file->GetFileId() == file_id) {
            return file;
        }
    }
    return {};
}

CFilePerThreadStatSelection CFileStatCollection::SelectByThread(int32_t thread) const {
    std::vector<file_thread_stat_ptr_t> entries;
    for (const auto& entry : file_threads_) {
        if (entry->GetThread() == thread) {
            entries.push_back(entry);
        }
    }
    return CFilePerThreadStatSelection(std::move(entries));
}

}  // namespace stat
}  // namespace perf
