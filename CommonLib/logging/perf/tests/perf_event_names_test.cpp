#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/logging/perf/perf_event.h"
#include "CommonLib/logging/perf/perf_event_names.h"

namespace {

TEST(PerfEventNames, NamesEveryTableItsFallbackAndTheRuleGroup) {
    struct case_t {
        uint32_t id;
        const char* name;
    };
    const case_t cases[] = {
        {0x0, "0"},
        {0x2, "2"},
        {0x101, "seek (enter)"},
        {0x108, "flush (exit)"},
        {0x109, "265"},
        {0x10B, "read async (enter)"},
        {0x10D, "read async (err)"},
        {0x111, "preallocate (exit)"},
        {0x201, "CreateFile (enter)"},
        {0x203, "515"},
        {0x204, "CreateOrOpen (exit)"},
        {0x206, "Close (exit)"},
        {0x401, "AGENTCMD_CLICMD_ENTER"},
        {0x405, "command args"},
        {0x403, "1027"},
        {0x600, "ZlibCompress (enter)"},
        {0x606, "Lz4Compress (enter)"},
        {0x607, "Lz4Compress (exit)"},
        {0x60B, "RleDecompress (exit)"},
        {0x1201, "4609"},
        {0x1A01, "( 0x0000001A00 | 1 )"},
        {0x1A06, "( 0x0000001A00 | 6 )"},
        {0x1A07, "6663"},
        {0x1A0A, "( 0x0000001A00 | 10 )"},
        {0x1A2F, "( 0x0000001A00 | 47 )"},
        {0x1A30, "6704"},
        {0x1E01, "CLOUD_CLIENT_DownloadFileAsync_BEGIN"},
        {0x1E2A, "CLOUD_CLIENT_GetConcurrentTaskLimit_ERR"},
        {0x1E3C, "CLOUD_CLIENT_CloudDownload_BEGIN"},
        {0x1E5A, "CLOUD_CLIENT_CloudUpload_Finish_ERR"},
        {0x1F0B, "S3_CLIENT_REQUEST_RETRY_WAIT_END"},
        {0x2001, "ETaskStart"},
        {0x2005, "8197"},
        {0x2086, "EPipelineProcessorItemEnter_0"},
        {0x2087 + 2 * 11, "EPipelineProcessorItemExit_11"},
        {0x20A1, "EQuotaAllocateExit"},
        {0x2110, "ESnapDiffAddRecordEnter"},
        {0x21FF, "EDebugExit"},
        {0x3006, "SQS_CLIENT_REQUEST_RESPONSE_END"},
        {0x310A, "EBS_CLIENT_REQUEST_RETRY_WAIT_BEGIN"},
        {0x3201, "AZURE_CLIENT_REQUEST_BEGIN"},
        {0x330C, "PERFLOG_FILE_BACKUP_ITEM_OPEN_SRC_FILE_EXIT"},
        {0x330D, "PERFLOG_FILE_BACKUP_13069"},
        {0x341C, "PERFLOG_FILE_BACKUP_NTFS_WRITE_VOLUME_EXIT"},
        {0x341D, "PERFLOG_FILE_BACKUP_NTFS_13341"},
        {0x3501, "PERFLOG_FILE_BACKUP_CACHE_13569"},
        {0x360C, "PERFLOG_ONEDRIVE_UNAUTH_RESPONSE_HEADERS"},
        {0x360D, "PERFLOG_ONEDRIVE_CLIENT_13837"},
        {0x501, "reader thread (enter)"},
        {0x901, "Processor workload percent"},
        {0xA01, "Memory usage bytes"},
        {0x1500, "5376"},
        {0x1501, "PERFSOCK_PREREAD"},
        {0x151D, "PERFSOCK_HOOKCONNECT"},
        {0x151E, "5406"},
        {0x1702, "VMFS SAN disk read (exit)"},
        {0xFFFFFFFF, "4294967295"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(perf::GetEventName(c.id), c.name);
    }
}

TEST(PerfEventNames, NamesADecodedEventByItsId) {
    perf::record_header_t header;
    header.event_id = 0x21FF;
    EXPECT_EQ(perf::GetEventName(perf::CPerfEvent(header, nullptr, 0)), "EDebugExit");
}

}  // namespace
