// perf::GetEventName: the text by which the performance log report (perf_log_text_report.h)
// names an event id. The tables cover the events of every component of the common library
// that logs them, also ids this system never logs; their texts and spacing are part of the
// report format. Ids without a name print as their unsigned decimal, except in the file backup
// and OneDrive groups, which put their prefix before it:
//
//   perf::GetEventName(0x101);   // "seek (enter)"
//   perf::GetEventName(0x109);   // "265"
//   perf::GetEventName(0x3501);  // "PERFLOG_FILE_BACKUP_CACHE_13569"
//
// Never fails; the tables are constant, so any thread may ask.
#pragma once

#include <cstdint>
#include <string>

namespace perf {

class CPerfEvent;

// Two events per pipeline processor: enter 0x2086 + 2 * i and exit 0x2087 + 2 * i.
constexpr uint32_t EPipelineProcessorEvtCnt = 2;

std::string GetEventName(uint32_t id);
std::string GetEventName(const CPerfEvent& event);

}  // namespace perf
