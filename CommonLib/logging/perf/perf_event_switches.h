// perf::CPerfEventSwitches: the performance events one file object records, fixed when the
// object is built, so that each operation tests a plain bool rather than the filter. Read with
// perf::IsEventEnabled at construction: seek (0x101), read (0x103), write (0x105), flush
// (0x107), set size (0x109), clone range (0x10E) and close (0x205), with the flush period, the
// agent option MaxRwFlushCntr when the read or the write switch is on, else 0:
//
//   const perf::CPerfEventSwitches switches;            // or CPerfEventSwitches::Off()
//   if (switches.read()) { perf::LogEvent(0x103, fd, count); counter.count(switches.flush_period()); }
//
// perf::CPerfFlushCounter counts the reads and writes of one object and flushes the
// performance log every so many of them. The switches never change after construction; the
// counter is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>

namespace perf {

class CPerfEventSwitches {
public:
    // The switches as the performance log's filter has them now.
    CPerfEventSwitches();
    // Every switch off and the period 0 (a file made without events).
    static CPerfEventSwitches Off();

    bool seek() const { return seek_; }
    bool read() const { return read_; }
    bool write() const { return write_; }
    bool flush() const { return flush_; }
    bool set_size() const { return set_size_; }
    bool clone_range() const { return clone_range_; }
    bool close() const { return close_; }
    int32_t flush_period() const { return flush_period_; }

private:
    struct off_tag_t {};
    explicit CPerfEventSwitches(off_tag_t) {}

    bool seek_ = false;
    bool read_ = false;
    bool write_ = false;
    bool flush_ = false;
    bool set_size_ = false;
    bool clone_range_ = false;
    bool close_ = false;
    int32_t flush_period_ = 0;
};

class CPerfFlushCounter {
public:
    // Nothing for a period of 0. Otherwise, when more than `period` events were counted since
    // the last flush, perf::FlushPerfLog and start again at 0; else count this one.
    void count(int32_t period);

private:
    std::mutex mutex_;
    int32_t counter_ = 0;  // guarded by mutex_
};

}  // namespace perf
