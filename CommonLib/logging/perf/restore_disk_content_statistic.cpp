/*
 * Walks the log forward, cuts it into restore command sections and prints figures for each.
 * SeekNextRestoreCommand stops on an opening event, Collect consumes it and gathers times,
 * arguments, the reader thread and file events up to the next command, and WriteReport turns these
 * into text. They share the reader's position, so seeking must come before collecting, and
 * collecting before the next seek.
 */
#include "CommonLib/logging/perf/restore_disk_content_statistic.h"

#include <exception>

#include <boost/algorithm/string/predicate.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/text/number_text.h"

namespace perf {
namespace stat {

namespace {

// The ids combine group and index: 1025 is 0x401, group 4 and index 1, while 1281 is 0x501, group
// 5 and index 1.
constexpr uint32_t kCommandEnter = 1025;  // AGENTCMD_CLICMD_ENTER
constexpr uint32_t kCommandExit = 1026;   // AGENTCMD_CLICMD_EXIT
constexpr uint32_t kCommandArgs = 1029;   // command args
constexpr uint32_t kReaderThreadEnter = 1281;

const std::string kIndent = "    ";

// The report writes no digits for a count of 0.
std::string thousands(uint64_t value) {
    return value == 0 ? std::string() : util::format_thousands(value);
}

}  // namespace

void CRestoreDiskContentStatistic::line(const std::string& text) {
    out_ << text << "\n";
    out_.flush();
}

bool CRestoreDiskContentStatistic::IsRestoreDiskContentCommand(const CPerfEvent& event) {
    // The id is tested first, so argument 0 is read as text only from command-enter events and not
    // from events with other arguments.
    return event.GetEventId() == kCommandEnter && boost::iequals(event.GetStringArg(0), "restoreDiskContent");
}

// Leaves a match as the current event instead of stepping past it, because Collect still needs its
// start time. Calling this twice without Collect in between finds the same event again.
bool CRestoreDiskContentStatistic::SeekNextRestoreCommand() {
    for (auto event = parser_->GetCurrentEvent(); event;
         parser_->ReadNext(), event = parser_->GetCurrentEvent()) {
        if (IsRestoreDiskContentCommand(*event)) {
            return true;
        }
    }
    return false;
}

void CRestoreDiskContentStatistic::WriteAll() {
    while (SeekNextRestoreCommand()) {
        FILETIME start_time;
        FILETIME end_time;
        std::list<std::string> arguments;
        // Declared inside the loop so that nothing carries over between commands; -1 remains when
        // the section has no reader thread event.
        int32_t reader_thread = -1;
        CFileStatCollection file_stats;
        Collect(start_time, end_time, arguments, reader_thread, file_stats);
        WriteReport(start_time, end_time, arguments, reader_thread, file_stats);
    }
}

void CRestoreDiskContentStatistic::Collect(FILETIME& start_time, FILETIME& end_time,
                                           std::list<std::string>& arguments, int32_t& reader_thread,
                                           CFileStatCollection& file_stats) {
    try {
        const auto opening = parser_->GetCurrentEvent();
        start_time = opening->GetFileTimeArg(1);
        // Stands as the end time if the log stops before another command event. The duration is
        // then 0 and the report leaves out the read speed.
        end_time = start_time;
        // Steps past the opening event, which is itself a command-enter event and would otherwise
        // end the section at once.
        parser_->ReadNext();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to collect statistic for restoreDiskContent command.", e);
    }
    // Unlike a failure on the opening event, one in here is only logged: the caller still reports
    // what was gathered up to that point.
    try {
        for (auto event = parser_->GetCurrentEvent(); event;
             parser_->ReadNext(), event = parser_->GetCurrentEvent()) {
            switch (event->GetEventId()) {
                // Another command's enter event ends the section just as an exit does, so a
                // command without a logged exit does not absorb the next one. Returning skips the
                // loop's ReadNext.
                case kCommandEnter:
                case kCommandExit:
                    // The next command's event stays current for the next search.
                    end_time = event->GetFileTimeArg(1);
                    return;
                case kCommandArgs:
                    // Appends, so several argument events in one section add up to one list in log
                    // order.
                    for (size_t i = 0; i < event->GetArgCount(); ++i) {
                        arguments.push_back(event->GetStringArg(i));
                    }
                    break;
                case kReaderThreadEnter:
                    // A later reader thread event replaces an earlier one, so the report covers
                    // the last reader thread of the section.
                    reader_thread = event->GetThreadHash();
                    break;
                default:
                    file_stats.OnEvent(event);
                    break;
            }
        }
    } catch (const std::exception& e) {
        logging::log_exception("Unable to process the last perflog record.", e);
    }
}

void CRestoreDiskContentStatistic::WriteReport(const FILETIME& start_time, const FILETIME& end_time,
                                               const std::list<std::string>& arguments, int32_t reader_thread,
                                               const CFileStatCollection& file_stats) {
    try {
        line("");
        line("");
        line("NEXT COMMAND: restoreDiskContent");
        line(kIndent + "Start time : " + util::filetime_to_string(start_time));
        line(kIndent + "End time : " + util::filetime_to_string(end_time));
        line(kIndent + "Arguments : ");
        for (const std::string& argument : arguments) {
            line(kIndent + kIndent + argument);
        }
        line(kIndent + "Backup reader thread ID: " + std::to_string(reader_thread));

        const CFilePerThreadStatSelection selection = file_stats.SelectByThread(reader_thread);
        const uint64_t start = selection.GetStartTime();
        const uint64_t end = selection.GetEndTime();
        // Besides catching a section without usable events, this guarantees that total is not 0,
        // which the percentages below divide by.
        if (start == end) {
            out_ << "WARNING: NOT ENOUGH DATA";
            out_.flush();
            return;
        }
        const uint64_t total = end - start;
        const uint64_t seek = selection.SumSeekTicks();
        const uint64_t read = selection.SumReadTicks();
        // Idle is what seeking and reading leave over: 1000 ticks with 300 seeking and 500 reading
        // give 200, or 20%. When the two sums exceed the total the result is 0, since the unsigned
        // subtraction would wrap.
        const uint64_t idle = seek + read <= total ? total - (seek + read) : 0;
        const uint64_t bytes = selection.SumBytesRead();
        // Comes from the command's own file times, not from the ticks above. The comparison keeps
        // an end before the start from wrapping into a huge duration.
        const uint64_t duration = end_time > start_time ? util::filetime_to_seconds(end_time) -
                                                              util::filetime_to_seconds(start_time)
                                                        : 0;

        line(kIndent + "Total reader ticks : " + std::to_string(total));
        line(kIndent + "Total reader seek ticks : " + std::to_string(seek) + FormatPercent(seek, total));
        line(kIndent + "Total reader read ticks : " + std::to_string(read) + FormatPercent(read, total));
        line(kIndent + "Total bytes read : " + thousands(bytes));
        // A duration of 0 would divide by zero. The speed is a whole number: 524288000 bytes in 10
        // seconds give 50, and anything below 1048576 bytes per second shows as 0.
        if (duration != 0) {
            line(kIndent + "Read speed : " + std::to_string(bytes / (duration * 1048576)) + "Mb/s");
        }
        line(kIndent + "Total reader idle time  : " + std::to_string(idle) + FormatPercent(idle, total));
        for (const auto& entry : selection.GetEntries()) {
            WriteFileThreadStatistic(file_stats, *entry, total);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to write restoreDiskContent statistic to report file.", e);
    }
}

// Prints one file's share of the reader thread's time. Percentages refer to the thread's total,
// not to the file's own ticks, and total must not be 0. Figures that are 0 get no line, so a file
// may show just its heading.
void CRestoreDiskContentStatistic::WriteFileThreadStatistic(const CFileStatCollection& file_stats,
                                                            const CFilePerThreadStat& entry, uint64_t total) {
    // May find nothing for the id; the figures are still printed, under "n/a".
    const auto file = file_stats.FindFileStat(entry.GetFileId());
    line(kIndent + "statistic for " + (file ? file->GetPath() : std::string("n/a")));
    const std::string inner = kIndent + kIndent;
    if (entry.GetReadTicks() != 0) {
        line(inner + "Read ticks : " + std::to_string(entry.GetReadTicks()) +
             FormatPercent(entry.GetReadTicks(), total));
    }
    if (entry.GetSeekTicks() != 0) {
        line(inner + "Seek ticks : " + std::to_string(entry.GetSeekTicks()) +
             FormatPercent(entry.GetSeekTicks(), total));
    }
    if (entry.GetWriteTicks() != 0) {
        line(inner + "Write ticks : " + std::to_string(entry.GetWriteTicks()) +
             FormatPercent(entry.GetWriteTicks(), total));
    }
    if (entry.GetPreallocateTicks() != 0) {
        line(inner + "Preallocate ticks : " + std::to_string(entry.GetPreallocateTicks()) +
             FormatPercent(entry.GetPreallocateTicks(), total));
    }
    if (entry.GetBytesRead() != 0) {
        line(inner + "Bytes read : " + util::format_thousands(entry.GetBytesRead()));
    }
}

// Multiplies before dividing so that the fraction survives: 1 of 3 gives 100 / 3 = 33, while
// dividing first would give 0. The result is cut, not rounded, so the parts of a total may add up
// to less than 100.
std::string CRestoreDiskContentStatistic::FormatPercent(uint64_t value, uint64_t total) {
    return " (" + std::to_string(value * 100 / total) + "% )";
}

}  // namespace stat
}  // namespace perf
