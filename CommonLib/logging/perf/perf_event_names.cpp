/*
 * Translates a numeric event id into a text. GetEventName picks a constant table by the id's
 * group, meaning the id without its low byte, and name_or looks the id up there by binary search
 * through find_name. Groups 0x1A00 and 0x3500 have no table and are formatted directly. An id
 * without an entry still gets a text containing its decimal number, so callers have no "not found"
 * result to handle. Nothing here is modified at run time, so calls from several threads do not
 * affect each other.
 */
#include "CommonLib/logging/perf/perf_event_names.h"

#include <algorithm>
#include <iterator>

#include "CommonLib/logging/perf/perf_event.h"

namespace perf {

namespace {

// Holds only a number and a pointer to a string literal, so the tables can be constexpr: they need
// no start-up code and static_assert can examine them. The literals live as long as the program,
// which is why find_name may return the pointer itself.
struct event_name_t {
    // The complete id, group included, so one table can serve several groups: 0x101 and 0x201
    // share a low byte but are different keys.
    uint32_t id;
    const char* text;
};

// Each table in ascending id order, which the look-up relies on.
template <size_t N>
constexpr bool ascending(const event_name_t (&table)[N]) {
    // Starts at 1 because each entry is compared with the one before it; a table with a single
    // entry passes without a comparison.
    for (size_t i = 1; i < N; ++i) {
        // Equal ids fail too, so an id cannot be listed twice. With 0x102 entered before 0x101,
        // the test sees 0x102 >= 0x101 and returns false, which stops the build at that table's
        // static_assert.
        if (table[i - 1].id >= table[i].id) {
            return false;
        }
    }
    return true;
}

// File (groups 0x100 and 0x200).
constexpr event_name_t kFileNames[] = {
    {0x101, "seek (enter)"},        {0x102, "seek (exit)"},        {0x103, "read (enter)"},
    {0x104, "read (exit)"},         {0x105, "write (enter)"},      {0x106, "write (exit)"},
    {0x107, "flush (enter)"},       {0x108, "flush (exit)"},       {0x10B, "read async (enter)"},
    {0x10C, "read async (exit)"},   {0x10D, "read async (err)"},   {0x110, "preallocate (enter)"},
    {0x111, "preallocate (exit)"},  {0x201, "CreateFile (enter)"}, {0x202, "OpenFile (enter)"},
    {0x204, "CreateOrOpen (exit)"}, {0x205, "Close (enter)"},      {0x206, "Close (exit)"},
};

// Agent command (group 0x400).
constexpr event_name_t kAgentCommandNames[] = {
    {0x401, "AGENTCMD_CLICMD_ENTER"},
    {0x402, "AGENTCMD_CLICMD_EXIT"},
    {0x405, "command args"},
};

// Compression (group 0x600).
constexpr event_name_t kCompressionNames[] = {
    {0x600, "ZlibCompress (enter)"},  {0x601, "ZlibCompress (exit)"},   {0x602, "ZlibDecompress (enter)"},
    {0x603, "ZlibDecompress (exit)"}, {0x604, "Lz4Compress (enter)"},   {0x605, "Lz4Compress (exit)"},
    {0x606, "Lz4Compress (enter)"},   {0x607, "Lz4Compress (exit)"},    {0x608, "RleCompress (enter)"},
    {0x609, "RleCompress (exit)"},    {0x60A, "RleDecompress (enter)"}, {0x60B, "RleDecompress (exit)"},
};

// Cloud client (group 0x1E00).
constexpr event_name_t kCloudClientNames[] = {
    {0x1E01, "CLOUD_CLIENT_DownloadFileAsync_BEGIN"},
    {0x1E02, "CLOUD_CLIENT_DownloadFileAsync_END"},
    {0x1E03, "CLOUD_CLIENT_DownloadFileAsync_ERR"},
    {0x1E04, "CLOUD_CLIENT_DownloadFileAsyncBlock_BEGIN"},
    {0x1E05, "CLOUD_CLIENT_DownloadFileAsyncBlock_END"},
    {0x1E06, "CLOUD_CLIENT_DownloadFileAsyncBlock_ERR"},
    {0x1E07, "CLOUD_CLIENT_UploadFileAsync_BEGIN"},
    {0x1E08, "CLOUD_CLIENT_UploadFileAsync_END"},
    {0x1E09, "CLOUD_CLIENT_UploadFileAsync_ERR"},
    {0x1E0A, "CLOUD_CLIENT_CopyFileAsync_BEGIN"},
    {0x1E0B, "CLOUD_CLIENT_CopyFileAsync_END"},
    {0x1E0C, "CLOUD_CLIENT_CopyFileAsync_ERR"},
    {0x1E0D, "CLOUD_CLIENT_DeleteFileAsync_BEGIN"},
    {0x1E0E, "CLOUD_CLIENT_DeleteFileAsync_END"},
    {0x1E0F, "CLOUD_CLIENT_DeleteFileAsync_ERR"},
    {0x1E10, "CLOUD_CLIENT_DeleteFolderAsync_BEGIN"},
    {0x1E11, "CLOUD_CLIENT_DeleteFolderAsync_END"},
    {0x1E12, "CLOUD_CLIENT_DeleteFolderAsync_ERR"},
    {0x1E13, "CLOUD_CLIENT_GetFileSize_BEGIN"},
    {0x1E14, "CLOUD_CLIENT_GetFileSize_END"},
    {0x1E15, "CLOUD_CLIENT_GetFileSize_ERR"},
    {0x1E16, "CLOUD_CLIENT_GetFolderSize_BEGIN"},
    {0x1E17, "CLOUD_CLIENT_GetFolderSize_END"},
    {0x1E18, "CLOUD_CLIENT_GetFolderSize_ERR"},
    {0x1E19, "CLOUD_CLIENT_IsFileExist_BEGIN"},
    {0x1E1A, "CLOUD_CLIENT_IsFileExist_END"},
    {0x1E1B, "CLOUD_CLIENT_IsFileExist_ERR"},
    {0x1E1C, "CLOUD_CLIENT_IsFolderExist_BEGIN"},
    {0x1E1D, "CLOUD_CLIENT_IsFolderExist_END"},
    {0x1E1E, "CLOUD_CLIENT_IsFolderExist_ERR"},
    {0x1E1F, "CLOUD_CLIENT_CreateFolderAsync_BEGIN"},
    {0x1E20, "CLOUD_CLIENT_CreateFolderAsync_END"},
    {0x1E21, "CLOUD_CLIENT_CreateFolderAsync_ERR"},
    {0x1E22, "CLOUD_CLIENT_QueryFolder_BEGIN"},
    {0x1E23, "CLOUD_CLIENT_QueryFolder_END"},
    {0x1E24, "CLOUD_CLIENT_QueryFolder_ERR"},
    {0x1E25, "CLOUD_CLIENT_GetStorageQuota_BEGIN"},
    {0x1E26, "CLOUD_CLIENT_GetStorageQuota_END"},
    {0x1E27, "CLOUD_CLIENT_GetStorageQuota_ERR"},
    {0x1E28, "CLOUD_CLIENT_GetConcurrentTaskLimit_BEGIN"},
    {0x1E29, "CLOUD_CLIENT_GetConcurrentTaskLimit_END"},
    {0x1E2A, "CLOUD_CLIENT_GetConcurrentTaskLimit_ERR"},
    {0x1E3C, "CLOUD_CLIENT_CloudDownload_BEGIN"},
    {0x1E3D, "CLOUD_CLIENT_CloudDownload_END"},
    {0x1E3E, "CLOUD_CLIENT_CloudDownload_Read_BEGIN"},
    {0x1E3F, "CLOUD_CLIENT_CloudDownload_Read_END"},
    {0x1E40, "CLOUD_CLIENT_CloudDownload_Read_ERR"},
    {0x1E41, "CLOUD_CLIENT_CloudDownload_ObjectSize_BEGIN"},
    {0x1E42, "CLOUD_CLIENT_CloudDownload_ObjectSize_END"},
    {0x1E43, "CLOUD_CLIENT_CloudDownload_ObjectSize_ERR"},
    {0x1E50, "CLOUD_CLIENT_CloudUpload_BEGIN"},
    {0x1E51, "CLOUD_CLIENT_CloudUpload_END"},
    {0x1E52, "CLOUD_CLIENT_CloudUpload_Write_BEGIN"},
    {0x1E53, "CLOUD_CLIENT_CloudUpload_Write_END"},
    {0x1E54, "CLOUD_CLIENT_CloudUpload_Write_ERR"},
    {0x1E55, "CLOUD_CLIENT_CloudUpload_Flush_BEGIN"},
    {0x1E56, "CLOUD_CLIENT_CloudUpload_Flush_END"},
    {0x1E57, "CLOUD_CLIENT_CloudUpload_Flush_ERR"},
    {0x1E58, "CLOUD_CLIENT_CloudUpload_Finish_BEGIN"},
    {0x1E59, "CLOUD_CLIENT_CloudUpload_Finish_END"},
    {0x1E5A, "CLOUD_CLIENT_CloudUpload_Finish_ERR"},
};

// S3 (group 0x1F00).
constexpr event_name_t kS3Names[] = {
    {0x1F01, "S3_CLIENT_REQUEST_BEGIN"},
    {0x1F02, "S3_CLIENT_REQUEST_END"},
    {0x1F03, "S3_CLIENT_REQUEST_ERR"},
    {0x1F04, "S3_CLIENT_REQUEST_SEND_REQUEST"},
    {0x1F05, "S3_CLIENT_REQUEST_RESPONSE_BEGIN"},
    {0x1F06, "S3_CLIENT_REQUEST_RESPONSE_END"},
    {0x1F0A, "S3_CLIENT_REQUEST_RETRY_WAIT_BEGIN"},
    {0x1F0B, "S3_CLIENT_REQUEST_RETRY_WAIT_END"},
};

// Pipeline (groups 0x2000 and 0x2100).
constexpr event_name_t kPipelineNames[] = {
    {0x2001, "ETaskStart"},
    {0x2002, "ETaskFinish"},
    {0x2003, "ETaskGenerateRequestEnter"},
    {0x2004, "ETaskGenerateRequestExit"},
    {0x2007, "ETaskCompleteEnter"},
    {0x2008, "ETaskCompleteExit"},
    {0x2009, "ETaskPopResourceTaskEnter"},
    {0x200A, "ETaskPopResourceTaskExit"},
    {0x2035, "EPipeBuildSliceChunkEnter"},
    {0x2045, "EPipeBuildSliceChunkExit"},
    {0x2050, "EPipeReadChunkEnter"},
    {0x2051, "EPipeReadChunkExit"},
    {0x2052, "EPipeCompletePendingBlobEnter"},
    {0x2053, "EPipeCompletePendingBlobExit"},
    {0x2054, "EPipeCreateWriteBlobTaskEnter"},
    {0x2055, "EPipeCreateWriteBlobTaskExit"},
    {0x2056, "EPipeGetBlobEnter"},
    {0x2057, "EPipeGetBlobExit"},
    {0x2058, "EPipeOpenFileEnter"},
    {0x2059, "EPipeOpenFileExit"},
    {0x205A, "EPipeReadSecurityChunkEnter"},
    {0x205B, "EPipeReadSecurityChunkExit"},
    {0x205C, "EPipeAllocateBlobEnter"},
    {0x205D, "EPipeBlobAcquired"},
    {0x205E, "EPipeAllocateBlobExit"},
    {0x2070, "ESectionJournalFileOpenEnter"},
    {0x2071, "ESectionJournalFileOpenExit"},
    {0x2080, "EPipelineStarted"},
    {0x2081, "EPipelineFinished"},
    {0x2082, "EPipelineProducerItemEnter"},
    {0x2083, "EPipelineProducerItemExit"},
    {0x2084, "EPipelineConsumerItemEnter"},
    {0x2085, "EPipelineConsumerItemExit"},
    {0x2086, "EPipelineProcessorItemEnter_0"},
    {0x2087, "EPipelineProcessorItemExit_0"},
    {0x2088, "EPipelineProcessorItemEnter_1"},
    {0x2089, "EPipelineProcessorItemExit_1"},
    {0x208A, "EPipelineProcessorItemEnter_2"},
    {0x208B, "EPipelineProcessorItemExit_2"},
    {0x208C, "EPipelineProcessorItemEnter_3"},
    {0x208D, "EPipelineProcessorItemExit_3"},
    {0x208E, "EPipelineProcessorItemEnter_4"},
    {0x208F, "EPipelineProcessorItemExit_4"},
    {0x2090, "EPipelineProcessorItemEnter_5"},
    {0x2091, "EPipelineProcessorItemExit_5"},
    {0x2092, "EPipelineProcessorItemEnter_6"},
    {0x2093, "EPipelineProcessorItemExit_6"},
    {0x2094, "EPipelineProcessorItemEnter_7"},
    {0x2095, "EPipelineProcessorItemExit_7"},
    {0x2096, "EPipelineProcessorItemEnter_8"},
    {0x2097, "EPipelineProcessorItemExit_8"},
    {0x2098, "EPipelineProcessorItemEnter_9"},
    {0x2099, "EPipelineProcessorItemExit_9"},
    {0x209A, "EPipelineProcessorItemEnter_10"},
    {0x209B, "EPipelineProcessorItemExit_10"},
    {0x209C, "EPipelineProcessorItemEnter_11"},
    {0x209D, "EPipelineProcessorItemExit_11"},
    {0x209E, "EPipelineAsyncItemCallbackEnter"},
    {0x209F, "EPipelineAsyncItemCallbackExit"},
    {0x20A0, "EQuotaAllocateEnter"},
    {0x20A1, "EQuotaAllocateExit"},
    {0x20B0, "ECompressDataEnter"},
    {0x20B1, "ECompressDataExit"},
    {0x20B2, "EDecompressDataEnter"},
    {0x20B3, "EDecompressDataExit"},
    {0x20B4, "EEncryptDataEnter"},
    {0x20B5, "EEncryptDataExit"},
    {0x20B6, "EDecryptDataEnter"},
    {0x20B7, "EDecryptDataExit"},
    {0x20C0, "ERequestBlobMeta"},
    {0x20C1, "ELoadBlobMeta"},
    {0x20C2, "EAcquireWriteBlobToken"},
    {0x20D0, "EMetaFileCreateEnter"},
    {0x20D1, "EMetaFileCreateExit"},
    {0x20D2, "EMetaFileOpenEnter"},
    {0x20D3, "EMetaFileOpenExit"},
    {0x20D4, "EMetaFileCloseEnter"},
    {0x20D5, "EMetaFileCloseExit"},
    {0x20D6, "EMetaFileReadEnter"},
    {0x20D7, "EMetaFileReadExit"},
    {0x20D8, "EMetaFileWriteEnter"},
    {0x20D9, "EMetaFileWriteExit"},
    {0x20DA, "EMetaFileFlushEnter"},
    {0x20DB, "EMetaFileFlushExit"},
    {0x20DC, "EMetaFileIoControlEnter"},
    {0x20DD, "EMetaFileIoControlExit"},
    {0x20DE, "EMetaFileGetSizeEnter"},
    {0x20DF, "EMetaFileGetSizeExit"},
    {0x20E0, "EMetaFileSeekEnter"},
    {0x20E1, "EMetaFileSeekExit"},
    {0x20E2, "EMetaFileSetSizeEnter"},
    {0x20E3, "EMetaFileSetSizeExit"},
    {0x20E4, "EMetaFileGetCurOffsetEnter"},
    {0x20E5, "EMetaFileGetCurOffsetExit"},
    {0x20F0, "EDataFileCreateEnter"},
    {0x20F1, "EDataFileCreateExit"},
    {0x20F2, "EDataFileOpenEnter"},
    {0x20F3, "EDataFileOpenExit"},
    {0x20F4, "EDataFileCloseEnter"},
    {0x20F5, "EDataFileCloseExit"},
    {0x20F6, "EDataFileReadEnter"},
    {0x20F7, "EDataFileReadExit"},
    {0x20F8, "EDataFileWriteEnter"},
    {0x20F9, "EDataFileWriteExit"},
    {0x20FA, "EDataFileFlushEnter"},
    {0x20FB, "EDataFileFlushExit"},
    {0x20FC, "EDataFileGetSizeEnter"},
    {0x20FD, "EDataFileGetSizeExit"},
    {0x2110, "ESnapDiffAddRecordEnter"},
    {0x2111, "ESnapDiffAddRecordExit"},
    {0x2112, "ESnapDiffGetEnumFoldersEnter"},
    {0x2113, "ESnapDiffGetEnumFoldersExit"},
    {0x21FD, "EDebugTitleRegister"},
    {0x21FE, "EDebugEnter"},
    {0x21FF, "EDebugExit"},
};

// SQS (group 0x3000).
constexpr event_name_t kSqsNames[] = {
    {0x3001, "SQS_CLIENT_REQUEST_BEGIN"},
    {0x3002, "SQS_CLIENT_REQUEST_END"},
    {0x3003, "SQS_CLIENT_REQUEST_ERR"},
    {0x3004, "SQS_CLIENT_REQUEST_SEND_REQUEST"},
    {0x3005, "SQS_CLIENT_REQUEST_RESPONSE_BEGIN"},
    {0x3006, "SQS_CLIENT_REQUEST_RESPONSE_END"},
    {0x300A, "SQS_CLIENT_REQUEST_RETRY_WAIT_BEGIN"},
    {0x300B, "SQS_CLIENT_REQUEST_RETRY_WAIT_END"},
};

// EBS (group 0x3100).
constexpr event_name_t kEbsNames[] = {
    {0x3101, "EBS_CLIENT_REQUEST_BEGIN"},
    {0x3102, "EBS_CLIENT_REQUEST_END"},
    {0x3103, "EBS_CLIENT_REQUEST_ERR"},
    {0x3104, "EBS_CLIENT_REQUEST_SEND_REQUEST"},
    {0x3105, "EBS_CLIENT_REQUEST_RESPONSE_BEGIN"},
    {0x3106, "EBS_CLIENT_REQUEST_RESPONSE_END"},
    {0x310A, "EBS_CLIENT_REQUEST_RETRY_WAIT_BEGIN"},
    {0x310B, "EBS_CLIENT_REQUEST_RETRY_WAIT_END"},
};

// Azure (group 0x3200).
constexpr event_name_t kAzureNames[] = {
    {0x3201, "AZURE_CLIENT_REQUEST_BEGIN"},
    {0x3202, "AZURE_CLIENT_REQUEST_END"},
    {0x3203, "AZURE_CLIENT_REQUEST_ERR"},
    {0x3204, "AZURE_CLIENT_REQUEST_SEND_REQUEST"},
    {0x3205, "AZURE_CLIENT_REQUEST_RESPONSE_BEGIN"},
    {0x3206, "AZURE_CLIENT_REQUEST_RESPONSE_END"},
    {0x320A, "AZURE_CLIENT_REQUEST_RETRY_WAIT_BEGIN"},
    {0x320B, "AZURE_CLIENT_REQUEST_RETRY_WAIT_END"},
};

// File backup item (group 0x3300).
constexpr event_name_t kFileBackupItemNames[] = {
    {0x3301, "PERFLOG_FILE_BACKUP_ITEM_SYNC_ENTER"},
    {0x3302, "PERFLOG_FILE_BACKUP_ITEM_SYNC_EXIT"},
    {0x3303, "PERFLOG_FILE_BACKUP_ITEM_SYNCCONTENT_ENTER"},
    {0x3304, "PERFLOG_FILE_BACKUP_ITEM_SYNCCONTENT_EXIT"},
    {0x3305, "PERFLOG_FILE_BACKUP_ITEM_SYNCSECURITY_ENTER"},
    {0x3306, "PERFLOG_FILE_BACKUP_ITEM_SYNCSECURITY_EXIT"},
    {0x3307, "PERFLOG_FILE_BACKUP_ITEM_SYNCATTRS_ENTER"},
    {0x3308, "PERFLOG_FILE_BACKUP_ITEM_SYNCATTRS_EXIT"},
    {0x3309, "PERFLOG_FILE_BACKUP_ITEM_OPEN_SRC_DIR_ENTER"},
    {0x330A, "PERFLOG_FILE_BACKUP_ITEM_OPEN_SRC_DIR_EXIT"},
    {0x330B, "PERFLOG_FILE_BACKUP_ITEM_OPEN_SRC_FILE_ENTER"},
    {0x330C, "PERFLOG_FILE_BACKUP_ITEM_OPEN_SRC_FILE_EXIT"},
};

// File backup NTFS (group 0x3400).
constexpr event_name_t kFileBackupNtfsNames[] = {
    {0x3401, "PERFLOG_FILE_BACKUP_NTFS_CREATE_DIR_ENTER"},
    {0x3402, "PERFLOG_FILE_BACKUP_NTFS_CREATE_DIR_EXIT"},
    {0x3403, "PERFLOG_FILE_BACKUP_NTFS_QUERY_DIR_ENTER"},
    {0x3404, "PERFLOG_FILE_BACKUP_NTFS_QUERY_DIR_EXIT"},
    {0x3405, "PERFLOG_FILE_BACKUP_NTFS_DELETE_DIR_ENTER"},
    {0x3406, "PERFLOG_FILE_BACKUP_NTFS_DELETE_DIR_EXIT"},
    {0x3407, "PERFLOG_FILE_BACKUP_NTFS_OPEN_FILE_ENTER"},
    {0x3408, "PERFLOG_FILE_BACKUP_NTFS_OPEN_FILE_EXIT"},
    {0x3409, "PERFLOG_FILE_BACKUP_NTFS_CREATE_FILE_ENTER"},
    {0x340A, "PERFLOG_FILE_BACKUP_NTFS_CREATE_FILE_EXIT"},
    {0x340B, "PERFLOG_FILE_BACKUP_NTFS_WRITE_FILE_ENTER"},
    {0x340C, "PERFLOG_FILE_BACKUP_NTFS_WRITE_FILE_EXIT"},
    {0x340D, "PERFLOG_FILE_BACKUP_NTFS_READ_FILE_ENTER"},
    {0x340E, "PERFLOG_FILE_BACKUP_NTFS_READ_FILE_EXIT"},
    {0x340F, "PERFLOG_FILE_BACKUP_NTFS_RESIZE_FILE_ENTER"},
    {0x3410, "PERFLOG_FILE_BACKUP_NTFS_RESIZE_FILE_EXIT"},
    {0x3411, "PERFLOG_FILE_BACKUP_NTFS_GETSIZE_FILE_ENTER"},
    {0x3412, "PERFLOG_FILE_BACKUP_NTFS_GETSIZE_FILE_EXIT"},
    {0x3413, "PERFLOG_FILE_BACKUP_NTFS_GETATTRS_FILE_ENTER"},
    {0x3414, "PERFLOG_FILE_BACKUP_NTFS_GETATTRS_FILE_EXIT"},
    {0x3415, "PERFLOG_FILE_BACKUP_NTFS_SETATTRS_FILE_ENTER"},
    {0x3416, "PERFLOG_FILE_BACKUP_NTFS_SETATTRS_FILE_EXIT"},
    {0x3417, "PERFLOG_FILE_BACKUP_NTFS_DELETE_FILE_ENTER"},
    {0x3418, "PERFLOG_FILE_BACKUP_NTFS_DELETE_FILE_EXIT"},
    {0x3419, "PERFLOG_FILE_BACKUP_NTFS_READ_VOLUME_ENTER"},
    {0x341A, "PERFLOG_FILE_BACKUP_NTFS_READ_VOLUME_EXIT"},
    {0x341B, "PERFLOG_FILE_BACKUP_NTFS_WRITE_VOLUME_ENTER"},
    {0x341C, "PERFLOG_FILE_BACKUP_NTFS_WRITE_VOLUME_EXIT"},
};

// OneDrive client (group 0x3600).
constexpr event_name_t kOneDriveClientNames[] = {
    {0x3601, "PERFLOG_ONEDRIVE_CLIENT_REQUEST_ENTER"},
    {0x3602, "PERFLOG_ONEDRIVE_CLIENT_RESPONSE_ACQUIRED"},
    {0x3603, "PERFLOG_ONEDRIVE_CLIENT_LIST_CHILDREN_NEW_PAGE"},
    {0x3604, "PERFLOG_ONEDRIVE_CLIENT_UPLOAD_NEXT_CHUNK"},
    {0x3605, "PERFLOG_ONEDRIVE_CLIENT_MONITOR_ACTION_ENTER"},
    {0x3606, "PERFLOG_ONEDRIVE_CLIENT_MONITOR_ACTION_RESPONSE"},
    {0x3607, "PERFLOG_ONEDRIVE_UNAUTH_REQUEST_ENTER"},
    {0x3608, "PERFLOG_ONEDRIVE_UNAUTH_RESPONSE_ACQUIRED"},
    {0x3609, "PERFLOG_ONEDRIVE_CLIENT_REQUEST_HEADERS"},
    {0x360A, "PERFLOG_ONEDRIVE_CLIENT_RESPONSE_HEADERS"},
    {0x360B, "PERFLOG_ONEDRIVE_UNAUTH_REQUEST_HEADERS"},
    {0x360C, "PERFLOG_ONEDRIVE_UNAUTH_RESPONSE_HEADERS"},
};

// Single-id (ids of the other groups).
constexpr event_name_t kSingleIdNames[] = {
    {0x501, "reader thread (enter)"},
    {0x502, "reader thread (exit)"},
    {0x503, "digest calc thread (enter)"},
    {0x504, "compressor thread (enter)"},
    {0x701, "VDDK wrapper (enter)"},
    {0x702, "VDDK wrapper (exit)"},
    {0x703, "VDDK command (enter)"},
    {0x704, "VDDK command (exit)"},
    {0x801, "Digest calculation (enter)"},
    {0x802, "Digest calculation (exit)"},
    {0x901, "Processor workload percent"},
    {0xA01, "Memory usage bytes"},
    {0x1501, "PERFSOCK_PREREAD"},
    {0x1502, "PERFSOCK_POSTREAD"},
    {0x1503, "PERFSOCK_PREWRITE"},
    {0x1504, "PERFSOCK_POSTWRITE"},
    {0x1505, "PERFSOCK_AFTERWRITESLEEP"},
    {0x1506, "PERFSOCK_SOCKETALREADYCLOSED"},
    {0x1507, "PERFSOCK_PRESOCKETCLOSE"},
    {0x1508, "PERFSOCK_AFTERSOCKETCLOSE"},
    {0x1509, "PERFSOCK_ONSOCKETEXCEPTION"},
    {0x150A, "PERFSOCK_PRESOCKETIOCTL"},
    {0x150B, "PERFSOCK_POSTSOCKETIOCTL"},
    {0x150C, "PERFSOCK_PRESHUTDOWN"},
    {0x150D, "PERFSOCK_POSTSHUTDOWN"},
    {0x150E, "PERFSOCK_POSTACCEPT"},
    {0x150F, "PERFSOCK_ACCEPTFAILURE"},
    {0x1510, "PERFSOCK_SELECTFAILURE"},
    {0x1511, "PERFSOCK_WSAEVENTSELECT"},
    {0x1512, "PERFSOCK_SOCKETEVENTCLOSED"},
    {0x1513, "PERFSOCK_EMPTYSOCKETCREATED"},
    {0x1514, "PERFSOCK_PRECONNECT"},
    {0x1515, "PERFSOCK_POSTCONNECT"},
    {0x1516, "PERFSOCK_CONNECTFAILURE"},
    {0x1517, "PERFSOCK_POSTWSASTARTUP"},
    {0x1518, "PERFSOCK_WSACLEANUP"},
    {0x1519, "PERFSOCK_IOSERVICECREATE"},
    {0x151A, "PERFSOCK_IOSERVICECLOSE"},
    {0x151B, "PERFSOCK_HOOKWSASTARTUP"},
    {0x151C, "PERFSOCK_HOOKWSACLEANUP"},
    {0x151D, "PERFSOCK_HOOKCONNECT"},
    {0x1701, "VMFS SAN disk read (enter)"},
    {0x1702, "VMFS SAN disk read (exit)"},
};
// Without these checks a misplaced entry would still compile, and the binary search could then
// miss names that are in the table and return numbers for them. The asserts are written out per
// table, so a new table needs its own line here; find_name accepts a table whether or not it was
// checked.
static_assert(ascending(kFileNames));
static_assert(ascending(kAgentCommandNames));
static_assert(ascending(kCompressionNames));
static_assert(ascending(kCloudClientNames));
static_assert(ascending(kS3Names));
static_assert(ascending(kPipelineNames));
static_assert(ascending(kSqsNames));
static_assert(ascending(kEbsNames));
static_assert(ascending(kAzureNames));
static_assert(ascending(kFileBackupItemNames));
static_assert(ascending(kFileBackupNtfsNames));
static_assert(ascending(kOneDriveClientNames));
// This table mixes groups, so it is ordered by complete id: 0x901 comes before 0xA01, and 0xA01
// before 0x1501. The ids of a further group go between their neighbours, not simply at the end.
static_assert(ascending(kSingleIdNames));

// N is deduced from the array, so no length has to be passed or kept up to date when entries are
// added. The result points to the table's own text, or is null when the id has no entry.
template <size_t N>
const char* find_name(const event_name_t (&table)[N], uint32_t id) {
    // Finds the first entry whose id is not below the key. For 0x109 in kFileNames that is the
    // 0x10B entry, because 0x108 is still below; for 0x207 no entry qualifies and the result is
    // the end. The comparator takes the entry first and the key second, as std::lower_bound calls
    // it.
    const auto found =
        std::lower_bound(std::begin(table), std::end(table), id,
                         [](const event_name_t& entry, uint32_t key) { return entry.id < key; });
    // The end test comes first because the end must not be dereferenced. The id test is needed as
    // well, since a gap leads to the next larger id: 0x109 stops at 0x10B and has to give null,
    // not "read async (enter)".
    return found != std::end(table) && found->id == id ? found->text : nullptr;
}

// Wraps find_name for callers that need a text in either case. The prefix goes only in front of a
// number and must not be null; a name that was found is returned as it stands, since the table
// texts are already complete.
template <size_t N>
std::string name_or(const event_name_t (&table)[N], uint32_t id, const char* prefix) {
    const char* text = find_name(table, id);
    // The null test has to guard std::string(text), which must not be given a null pointer. The
    // number is the complete id in decimal, not the low byte: 0x330D with the prefix
    // "PERFLOG_FILE_BACKUP_" gives "PERFLOG_FILE_BACKUP_13069".
    return text != nullptr ? std::string(text) : prefix + std::to_string(id);
}

}  // namespace

// A group with its own case is searched in that one table and nowhere else. A name for 0x60C put
// into kSingleIdNames would not be found, because group 0x600 goes to kCompressionNames. In the
// same way, a new table has no effect until a case here uses it.
std::string GetEventName(uint32_t id) {
    // Clears the low byte and keeps all higher bits: 0x105 becomes 0x100, while 0x10105 becomes
    // 0x10100 and reaches the default instead of passing for a file event. The labels are
    // therefore the first ids of the groups, the same groups CPerfEventFilter numbers as id >> 8.
    switch (id & ~0xFFu) {
        case 0x100:
        case 0x200:
            return name_or(kFileNames, id, "");
        case 0x400:
            return name_or(kAgentCommandNames, id, "");
        case 0x600:
            return name_or(kCompressionNames, id, "");
        case 0x1A00: {
            // The text for this group is put together from a fixed hexadecimal start and the low
            // byte in decimal: 0x1A0A has low byte 10 and gives "( 0x0000001A00 | 10 )".
            const uint32_t index = id & 0xFF;
            // Both ranges include their ends, which leaves out 0x00, 0x07 to 0x09 and everything
            // from 0x30 up.
            if ((index >= 0x01 && index <= 0x06) || (index >= 0x0A && index <= 0x2F)) {
                return "( 0x0000001A00 | " + std::to_string(index) + " )";
            }
            // The left-out ids give the complete number without the bracketed form: 0x1A07 gives
            // "6663".
            return std::to_string(id);
        }
        case 0x1E00:
            // The table has gaps, such as 0x1E2B to 0x1E3B and 0x1E44 to 0x1E4F. An id inside one
            // takes the fallback of name_or, with the number 7723 for 0x1E2B.
            return name_or(kCloudClientNames, id, "");
        case 0x1F00:
            // The S3, SQS, EBS and Azure tables use the same low bytes for the same steps, 0x01 to
            // 0x06, 0x0A and 0x0B, so only the group tells the services apart: 0x1F02, 0x3002,
            // 0x3102 and 0x3202 are each the end of a request.
            return name_or(kS3Names, id, "");
        case 0x2000:
        case 0x2100:
            // Because the table spans two groups, a search can stop in the other one: 0x20FE lands
            // on 0x2110. The comparison of complete ids in find_name rejects that entry, and the
            // fallback uses 8446.
            return name_or(kPipelineNames, id, "");
        case 0x3000:
            return name_or(kSqsNames, id, "");
        case 0x3100:
            return name_or(kEbsNames, id, "");
        case 0x3200:
            return name_or(kAzureNames, id, "");
        case 0x3300:
            return name_or(kFileBackupItemNames, id, "PERFLOG_FILE_BACKUP_");
        case 0x3400:
            // An id past the last entry keeps the group recognisable through the prefix: 0x341D
            // gives "PERFLOG_FILE_BACKUP_NTFS_13341".
            return name_or(kFileBackupNtfsNames, id, "PERFLOG_FILE_BACKUP_NTFS_");
        case 0x3500:
            // The ids of this group have no names, so the number is added without a look-up:
            // 0x3501 gives "PERFLOG_FILE_BACKUP_CACHE_13569".
            return "PERFLOG_FILE_BACKUP_CACHE_" + std::to_string(id);
        case 0x3600:
            // The table holds both CLIENT and UNAUTH names, but an id without an entry gets the
            // CLIENT prefix: 0x360D gives "PERFLOG_ONEDRIVE_CLIENT_13837".
            return name_or(kOneDriveClientNames, id, "PERFLOG_ONEDRIVE_CLIENT_");
        default:
            // Serves the groups without a case, whether or not the table has names for them. 0x901
            // is found, while 0xB01, from a group the filter can enable, has no entry and falls
            // back to its number, 2817. To name a few ids of such a group, add them to
            // kSingleIdNames; no new case is needed.
            return name_or(kSingleIdNames, id, "");
    }
}

// Only the id counts: the decoded arguments are not looked at, so two events with the same id get
// the same text even when one of their payloads was cut short.
std::string GetEventName(const CPerfEvent& event) {
    return GetEventName(event.GetEventId());
}

}  // namespace perf
