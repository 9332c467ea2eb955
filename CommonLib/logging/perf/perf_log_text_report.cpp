/*
 * Turns a binary log into text in two passes over one shared reader. The constructor opens the log
 * and creates the output stream; Parse lends both to the statistics object, rewinds the reader and
 * then prints one line per event through write_event_line. Failures leave as exceptions that carry
 * both paths, except an unreadable argument, which just shortens its own line.
 */
#include "CommonLib/logging/perf/perf_log_text_report.h"

#include <cerrno>
#include <exception>
#include <iomanip>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/perf/perf_event_names.h"
#include "CommonLib/logging/perf/restore_disk_content_statistic.h"
#include "CommonLib/text/filetime.h"
#include "CommonLib/threads/errno_exc.h"

namespace perf {

CPerfLogTextReport::CPerfLogTextReport(const std::string& binary_log_path, const std::string& output_path)
    : binary_log_path_(binary_log_path), output_path_(output_path) {
    try {
        // Opened before the output is touched, so an exception from here leaves an existing report
        // in place.
        parser_ = boost::make_shared<CPerfLogReader>(binary_log_path);
        std::string directory;
        std::string name;
        util::fs_split_path(output_path, directory, name);
        if (!directory.empty() && !util::fs_exists(directory)) {
            util::fs_create_directories(directory + "/");
        }
        if (util::fs_path_exists(output_path)) {
            util::fs_delete_file(output_path);
        }
        // The stream tells only that opening failed, not why, so errno is cleared first and read
        // afterwards. If it is still 0, EIO takes its place and the exception never carries the
        // code for success.
        errno = 0;
        out_.open(output_path, std::ios::out | std::ios::trunc);
        if (!out_) {
            // A report that cannot be written must not pass for a written one.
            throw posix::errno_exc_t("POSIX: Failed to open file [%1] for write access.", output_path,
                                     errno != 0 ? errno : EIO);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to initialize performance log parser, source binary log '%1', path to parsed log '%2'.",
            binary_log_path, output_path, e);
    }
}

// Flushes after each line, so finished lines have left the stream's buffer even if a later event
// ends the report with an exception.
void CPerfLogTextReport::line_end() {
    out_ << "\n";
    out_.flush();
}

void CPerfLogTextReport::Parse() {
    try {
        stat::CRestoreDiskContentStatistic statistic(parser_, out_);
        statistic.WriteAll();
        // The first newline also ends the "NOT ENOUGH DATA" warning, which the last statistics
        // section may have left without one.
        line_end();
        line_end();
        out_ << "ALL COMMANDS";
        line_end();
        // WriteAll returns only once the reader has no current event left; without the rewind the
        // loop below would print nothing.
        parser_->Rewind();
        for (auto event = parser_->GetCurrentEvent(); event;
             parser_->ReadNext(), event = parser_->GetCurrentEvent()) {
            write_event_line(*event);
            line_end();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to parse performance log, source binary log '%1', path to output file '%2'.",
            binary_log_path_, output_path_, e);
    }
}

void CPerfLogTextReport::write_event_line(const CPerfEvent& event) {
    // setw holds for the next value only, while left and right stay set. Going back to right at
    // the end keeps integer arguments right-aligned: 42 comes out as eight blanks and two digits.
    out_ << std::setfill(' ') << std::right << std::setw(16) << event.GetTime() << "|" << std::setw(10)
         << event.GetThreadHash() << "|" << std::left << std::setw(45) << GetEventName(event) << "|"
         << std::right;
    // The fixed columns stay outside the try, so an exception from them reaches Parse and ends the
    // report.
    try {
        for (size_t i = 0; i < event.GetArgCount(); ++i) {
            switch (const uint8_t type = event.GetArgType(i)) {
                case kArgInt:
                    out_ << std::setw(10) << event.GetIntArg(i);
                    break;
                case kArgFileSize:
                    out_ << event.GetFileSizeArg(i);
                    break;
                case kArgBool:
                    out_ << (event.GetBoolArg(i) ? "true" : "false");
                    break;
                case kArgText:
                    out_ << event.GetStringArg(i);
                    break;
                case kArgFileTime:
                    out_ << util::filetime_to_string(event.GetFileTimeArg(i));
                    break;
                default:
                    // Caught at the end of this function: arguments already written stay on the
                    // line, and Parse goes on with the next event.
                    throw exc::runtime_exc_t("Unknown argument type '%1'.", static_cast<unsigned>(type));
            }
            out_ << "|";
        }
    } catch (const std::exception&) {
        // Only this line's arguments end here.
    }
}

void ParsePerfLog(const std::string& binary_log_path, const std::string& output_path) {
    CPerfLogTextReport report(binary_log_path, output_path);
    report.Parse();
}

}  // namespace perf
