// perf::stat::CRestoreDiskContentStatistic: the statistics sections of the performance log
// report (perf_log_text_report.h), one for every "restoreDiskContent" command of the log: how
// long the command's reader thread spent seeking and reading in each file, how much it read and
// how fast. A section runs from the command's opening event ("AGENTCMD_CLICMD_ENTER" whose
// argument 0 is "restoreDiskContent" in any letter case) to the next command event:
//
//   perf::stat::CRestoreDiskContentStatistic statistic(reader, out);
//   statistic.WriteAll();
//
// Moves the reader; writes to `out`, which it borrows. Errors of collecting and writing a
// section reach the caller with a trace line added, except an unreadable event inside a
// section, which only ends that section's collection (logged on the default log section).
#pragma once

#include <cstdint>
#include <list>
#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/perf/file_stat.h"
#include "CommonLib/logging/perf/perf_event.h"
#include "CommonLib/logging/perf/perf_log_reader.h"
#include "CommonLib/text/filetime.h"

namespace perf {
namespace stat {

class CRestoreDiskContentStatistic {
public:
    CRestoreDiskContentStatistic(boost::shared_ptr<CPerfLogReader> parser, std::ostream& out)
        : parser_(std::move(parser)), out_(out) {}

    // From the reader's current event on, one section per command.
    void WriteAll();
    // Moves on until the current event opens a command section; false when none is left.
    bool SeekNextRestoreCommand();
    // The section that starts at the current event; leaves the reader on the event that ends it.
    void Collect(FILETIME& start_time, FILETIME& end_time, std::list<std::string>& arguments,
                 int32_t& reader_thread, CFileStatCollection& file_stats);
    void WriteReport(const FILETIME& start_time, const FILETIME& end_time,
                     const std::list<std::string>& arguments, int32_t reader_thread,
                     const CFileStatCollection& file_stats);
    void WriteFileThreadStatistic(const CFileStatCollection& file_stats, const CFilePerThreadStat& entry,
                                  uint64_t total);
    // " (" + value * 100 / total + "% )"; total must not be 0.
    static std::string FormatPercent(uint64_t value, uint64_t total);
    static bool IsRestoreDiskContentCommand(const CPerfEvent& event);

private:
    void line(const std::string& text);

    boost::shared_ptr<CPerfLogReader> parser_;
    std::ostream& out_;
};

}  // namespace stat
}  // namespace perf
