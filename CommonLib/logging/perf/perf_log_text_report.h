// perf::CPerfLogTextReport turns a finished binary performance log (perf_record.h) into a text
// report: first one statistics section per "restoreDiskContent" command
// (restore_disk_content_statistic.h), then "ALL COMMANDS" and one line per event:
//
//   perf::ParsePerfLog("/tmp/KavorBackup/PerfData/Agent.1234.05032024T0708.bin", "/tmp/report.txt");
//
// An event line is the time stamp right-aligned in 16 columns, "|", the thread hash in 10,
// "|", the event name (perf_event_names.h) left-aligned in 45, "|", then each argument and "|"
// (integers right-aligned in 10 columns, file sizes, "true"/"false", texts, file times as
// util::filetime_to_string). A value longer than its column is written whole; an argument
// that cannot be read ends that line's arguments only. Lines end in "\n".
//
// An offline tool that no program calls; one thread per report.
#pragma once

#include <fstream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/perf/perf_log_reader.h"

namespace perf {

class CPerfLogTextReport {
public:
    // Opens the log (CPerfLogReader), makes the report's folder with its parents, deletes an
    // existing report file and creates it anew. Any failure, also a report file that cannot be
    // created, raises with the trace line "Failed to initialize performance log parser, source
    // binary log '%1', path to parsed log '%2'.".
    CPerfLogTextReport(const std::string& binary_log_path, const std::string& output_path);
    CPerfLogTextReport(const CPerfLogTextReport&) = delete;
    CPerfLogTextReport& operator=(const CPerfLogTextReport&) = delete;

    // Writes the whole report; a failure raises with the trace line "Failed to parse
    // performance log, source binary log '%1', path to output file '%2'.".
    void Parse();

private:
    void write_event_line(const CPerfEvent& event);
    void line_end();

    boost::shared_ptr<CPerfLogReader> parser_;
    std::ofstream out_;
    std::string binary_log_path_;
    std::string output_path_;
};

// Constructs a report on the two paths and runs Parse; exceptions pass.
void ParsePerfLog(const std::string& binary_log_path, const std::string& output_path);

}  // namespace perf
