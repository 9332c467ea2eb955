/*
 * Checks how CAgentOptions turns a configuration file, or one option given by name, into stored
 * values and log lines. The fixture writes a text to a temporary file, sets its mode, loads it and
 * returns the captured log, which the tests compare as one string before they ask the getters. One
 * long table drives the full load; smaller tables cover limits, units, fallbacks, refusals, the
 * secret and SetOption. Tests that change options work on records of their own, except the last
 * one, which changes the shared record and puts the old value back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// A record of its own per test, so that loading in one test leaves the process-wide record and
// the other tests alone.
class FreshOptions : public CAgentOptions {
public:
    // Public, so a test can make a record as a local variable or a fixture member with the
    // defaults in place. It need not go through CAgentOptions::Instance(), whose one record is
    // shared by the whole process.
    FreshOptions() = default;
};

// Copies the characters through the container's iterators into an ordinary string, so that a test
// can compare the secret with a literal and gtest can print both sides on a mismatch. It needs
// nothing of secret_t but begin and end.
std::string secret_text(const CAgentOptions::secret_t& secret) {
    return std::string(secret.begin(), secret.end());
}

// A log line of the general section as the capture shows it, `depth` trace levels deep.
std::string line(const std::string& text, int depth = 1) {
    // Nine blanks, the bar and one blank, then two blanks per depth. With depth 0, "Loading
    // options." becomes "         | Loading options."; the default depth 1 puts two more blanks
    // before the text, which is how the lines written inside that trace look. The closing newline
    // belongs to the result, so expected logs are built by plain concatenation.
    return "         | " + std::string(2 * depth, ' ') + text + "\n";
}
// Takes no depth, unlike line: the tests expect a warning in the same column whether it comes from
// inside a load or from a call made outside any trace, such as SetOption. The level stands between
// the bar and the text, with no blank after it.
std::string warning(const std::string& text) {
    return "         | WARN|" + text + "\n";
}

// Shared ground of the tests that go through a file. gtest makes a new fixture object for each
// test, so folder, path and record start afresh every time. A test may call Load more than once:
// the file is then overwritten in place, while the record passed in keeps what earlier loads
// stored in it.
class AgentOptionsFile : public ::testing::Test {
protected:
    // Writes the file (0600 unless told otherwise) and loads it into `options`; the log lines.
    std::string Load(CAgentOptions& options, const std::string& content, mode_t mode = 0600) {
        { std::ofstream(path_, std::ios::binary | std::ios::trunc) << content; }
        // Set explicitly after writing, because a newly created file gets its mode from the
        // process umask and a file that is already there keeps its old one. Without this step the
        // tests of the secret would depend on the environment they run in. The stream is a
        // temporary, closed at the end of its statement, so the content is on disk before the load
        // reads it.
        EXPECT_EQ(::chmod(path_.c_str(), mode), 0);
        // Started only now, so that the returned text holds what the load writes and nothing from
        // preparing the file. It must live until bodies() has been read, which happens in the
        // return statement.
        test_support::log_capture_t capture;
        // Loads into the record the caller passed, not into options_: tests that walk through a
        // table of cases give a new record for each one, so that no case sees the values of the
        // case before it.
        options.LoadFrom(path_);
        return capture.bodies();
    }
    // The lines every load of an existing file starts with.
    std::string Header() const { return line("Loading options.", 0) + line(path_ + " was found."); }

    // Must stay declared before path_: members are initialised in the order of their declaration,
    // and the initialiser of path_ asks this folder for its path. In the other order it would call
    // path() on an object that is not yet constructed.
    test_support::temp_folder_t folder_{"kavor agent options"};
    // The expected log quotes this path, in the line that says the file was found and in the
    // warning about owner and mode, so those texts are built from the member and never written out
    // as literals.
    const std::string path_ = folder_.path() + "/KavorAgentConfig";
    // The record for tests that need just one. SecretComesOnlyFromAFileOthersCannotRead loads into
    // it several times on purpose, to show that refused loads leave the secret empty and a later
    // accepted one fills it.
    FreshOptions options_;
};

// One option of the full load: what to write into the file, what the log must say and how to look
// at the stored value. It is an aggregate of plain pointers, so the long table below needs no
// construction of strings or function objects. To add an option, add a row at the place where the
// load writes its line, with a value that differs from the default; with the default value a row
// could not show that the file was read.
struct Row {
    // Written to the file as it stands and also used as the trace text when a check fails. The
    // spelling may differ from the words in the log line, as with "PerfBufSize" in one form and
    // "COLLECT RESTORE STAT" for CollectRestoreStat in another.
    const char* key;
    // Texts such as "v29 a=b #c" are chosen for the parser: the value must come back with its
    // inner blanks, its second "=" and its "#" intact, so only the first "=" of the line may
    // divide key from value and "#" may not start a comment there. Numbers above 4294967295, such
    // as 5000000096, are used for 64-bit options, where a cut to 32 bits would show.
    const char* value;  // as written in the file
    // Holds the text only; EveryRowLoadsInOrderInItsLogForm wraps it with line() at depth 1.
    // Booleans appear as 1 or 0 whatever their spelling in the file, and numbers as they were
    // given, even where the getter reports another unit or a corrected value.
    const char* log;    // the line the load writes for it
    // A plain function pointer, which a lambda without captures converts to. The loop calls it
    // without a null test, so an option that has no getter, IscsiMountTimeoutMs, carries a lambda
    // with an empty body and not a null pointer.
    void (*check)(const CAgentOptions& options);
};

// Every option in load order with a value other than its default.
const Row
    kEveryRow
        [] =
            {
                {"CollectRestoreStat", "yes", "COLLECT RESTORE STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectRestoreStat(), true); }},
                {"CollectBackupStat", "yes", "COLLECT BACKUP STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectBackupStat(), true); }},
                {"CollectTapeStat", "yes", "COLLECT TAPE STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectTapeStat(), true); }},
                {"CollectDDBoostStat", "yes", "COLLECT DDBOOST STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectDDBoostStat(), true); }},
                {"CollectStoreOnceStat", "yes", "COLLECT STOREONCE STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectStoreOnceStat(), true); }},
                {"CollectNfsStat", "yes", "COLLECT NFS STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectNfsStat(), true); }},
                {"CollectFileStat", "yes", "COLLECT FILE STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectFileStat(), true); }},
                {"CollectNasBackupStat", "yes", "COLLECT NASBACKUP STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectNasBackupStat(), true); }},
                {"CollectMsgChannelStat", "yes", "COLLECT MESSAGE CHANNEL STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectMsgChannelStat(), true); }},
                {"CollectIsilonStat", "yes", "COLLECT ISILON STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectIsilonStat(), true); }},
                {"CollectIoAsyncStat", "yes", "COLLECT IO ASYNC STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectIoAsyncStat(), true); }},
                {"CollectNdmpStat", "yes", "COLLECT NDMP STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectNdmpStat(), true); }},
                {"CollectLatencyThrottlingPerfData", "yes", "COLLECT LATENCY THROTTLING STAT: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectLatencyThrottlingPerfData(), true); }},
                {"CollectWanEvents", "yes", "COLLECT WAN EVENTS: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectWanEvents(), true); }},
                {"WanLiveTargetRedirectRead", "yes", "Wan live target redirect read: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWanLiveTargetRedirectRead(), true); }},
                {"WanDumpCorruptBlocks", "yes", "Wan target corrupt blocks dump: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWanDumpCorruptBlocks(), true); }},
                {"IsLoopbackFastPathEnabled", "yes", "Loopback fast path: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIsLoopbackFastPathEnabled(), true); }},
                {"CollectSocketEvents", "yes", "COLLECT SOCKET EVENTS: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectSocketEvents(), true); }},
                {"CollectCloudEvents", "yes", "Collect cloud events: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCollectCloudEvents(), true); }},
                {"PerfBufSize", "100020", "Non-default option 'PerfBufSize': 100020",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPerfBufSize(), 100020u); }},
                {"BufReaderMaxDataSize", "100021", "BufReader MAX DATA SIZE: 100021",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetBufReaderMaxDataSize(), 100021u); }},
                {"NetLibRpcPacketMaxSize", "100022", "NetLib MAX RPC PACKET MAX SIZE: 100022",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNetLibRpcPacketMaxSize(), 100022u); }},
                {"AgentDebugMode", "yes", "DEBUG MODE: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentDebugMode(), true); }},
                {"MaxRwFlushCntr", "1024", "Non-default option 'MaxRwFlushCntr': 1024",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxRwFlushCntr(), 1024); }},
                {"CheckLZ4", "yes", "LZ4 DECOMPRESSION TEST: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCheckLZ4(), true); }},
                {"DumpCorruptedTraffic", "yes", "CORRUPTED TRAFFIC DUMP: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDumpCorruptedTraffic(), true); }},
                {"EnableTrafficControl", "Off", "TRAFFIC CONTROL: 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEnableTrafficControl(), false); }},
                {"TrafficControlRetryLimit", "100028",
                 "Non-default option 'TrafficControlRetryLimit': 100028",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTrafficControlRetryLimit(), 100028u); }},
                {"MiniDumpModeType", "v29 a=b #c", "MINIDUMP MODE TYPE: v29 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMiniDumpModeType(), "v29 a=b #c"); }},
                {"MiniDumpModeMask", "100030", "MINIDUMP MODE MASK: 100030",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMiniDumpModeMask(), 100030u); }},
                {"RepoBusyTimeoutSec", "1031", "REPOSITORY BUSY TIMEOUT,SEC: 1031",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRepoBusyTimeoutMs(), 1031000); }},
                {"MtaThreadMaxIdleDays", "20", "MTA THREAD MAX IDLE,DAYS: 20",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMtaThreadMaxIdleMs(), 1728000000u); }},
                {"PipelineTimeoutSecs", "1033", "PIPELINE TIMEOUT, SEC: 1033",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipelineTimeoutSecs(), 1033); }},
                {"TerminateAfterPipelineTimeouts", "1034", "TERMINATE AFTER PIPELINE TIMEOUTS: 1034",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTerminateAfterPipelineTimeouts(), 1034); }},
                {"PipelineMaxSparseSizeMb", "100035", "Pipeline Max Sparse Size, MiB: 100035",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipelineMaxSparseSizeMb(), 100035u); }},
                {"PipelineHangDump", "yes", "Generate dump if pipeline hanged.: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipelineHangDump(), true); }},
                {"PipelineMinTokens", "100037", "Non-default option 'PipelineMinTokens': 100037",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipelineMinTokens(), 100037u); }},
                {"PipelineMaxTokens", "100038", "Non-default option 'PipelineMaxTokens': 100038",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipelineMaxTokens(), 100038u); }},
                {"NotificationTimeoutSec", "1039", "NOTIFICATION TIMEOUT,SEC: 1039",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNotificationTimeoutSec(), 1039); }},
                {"TFS12637DelayMs", "1040", "Non-default option 'TFS12637DelayMs': 1040",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTFS12637DelayMs(), 1040); }},
                {"TFS12637PeriodGb", "1041", "Non-default option 'TFS12637PeriodGb': 1041",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTFS12637PeriodGb(), 1041); }},
                {"WorkaroundPollDefaultCallbackWorkCrash", "Off",
                 "Non-default option 'WorkaroundPollDefaultCallbackWorkCrash': 0",
                 [](const CAgentOptions& o) {
                     // "Off" in the file, 0 in the log and false from the getter: the row must
                     // turn the option off because it is on by default. The same holds for the
                     // other rows written as "Off".
                     EXPECT_EQ(o.GetWorkaroundPollDefaultCallbackWorkCrash(), false);
                 }},
                {"NFSKerberosEncryptionLevel", "100043",
                 "Non-default option 'NFSKerberosEncryptionLevel': 100043",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNFSKerberosEncryptionLevel(), 100043u); }},
                {"Nfs4DefaultTaskPoolSize", "100044", "Non-default option 'Nfs4DefaultTaskPoolSize': 100044",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfs4DefaultTaskPoolSize(), 100044u); }},
                {"NetUseShareAccess", "yes", "NET USE SHARE ACCESS: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNetUseShareAccess(), true); }},
                {"VmfsSanPreReadBufSize", "100046", "VMFS SAN PREREAD BUFFER SIZE: 100046",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVmfsSanPreReadBufSize(), 100046u); }},
                {"VmfsSanPreReadQueueDepth", "100047", "VMFS SAN PREREAD QUEUE DEPTH: 100047",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVmfsSanPreReadQueueDepth(), 100047u); }},
                {"HardDiskPreReadBufSize", "100048", "HARDDISK PREREAD BUFFER SIZE: 100048",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetHardDiskPreReadBufSize(), 100048u); }},
                {"HardDiskPreReadQueueDepth", "100049", "HARDDISK PREREAD QUEUE DEPTH: 100049",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetHardDiskPreReadQueueDepth(), 100049u); }},
                {"VhdDiskPreRead", "Off", "VHD DISK ASYNCHRONOUS PREREAD: 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdDiskPreRead(), false); }},
                {"VhdDiskPreReadBufSize", "100051", "VHD DISK PREREAD BUFFER SIZE: 100051",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdDiskPreReadBufSize(), 100051u); }},
                {"VhdDiskPreReadQueueDepth", "100052", "VHD DDISK PREREAD QUEUE DEPTH: 100052",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdDiskPreReadQueueDepth(), 100052u); }},
                {"VhdxDiskPreRead", "Off", "VHDX DISK ASYNCHRONOUS PREREAD: 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdxDiskPreRead(), false); }},
                {"VhdxDiskPreReadBufSize", "100054", "VHDX DISK PREREAD BUFFER SIZE: 100054",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdxDiskPreReadBufSize(), 100054u); }},
                {"VhdxDiskPreReadQueueDepth", "100055", "VHDX DISK PREREAD QUEUE DEPTH: 100055",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdxDiskPreReadQueueDepth(), 100055u); }},
                {"VhdDiskUnbufferedMode", "yes", "Non-default option 'VhdDiskUnbufferedMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVhdDiskUnbufferedMode(), true); }},
                {"FsrPathTimeoutMs", "100057", "FSR PATH TIMEOUT: 100057",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFsrPathTimeoutMs(), 100057u); }},
                {"TraceBindRetries", "yes", "TRACE BIND RETRIES: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTraceBindRetries(), true); }},
                {"RpcRetryDelayMs", "100059", "RPC retry delay: 100059",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcRetryDelayMs(), 100059u); }},
                {"RpcRetryCount", "100060", "RPC retry count: 100060",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcRetryCount(), 100060u); }},
                {"RpcRetryConnect", "yes", "RPC retry connect: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcRetryConnect(), true); }},
                {"RpcUniqueBindingDisable", "yes", "RPC unique binding disable: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcUniqueBindingDisable(), true); }},
                {"RpcInvokerCountWarning", "100063", "RPC invokers count warning: 100063",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcInvokerCountWarning(), 100063u); }},
                {"RpcInvokerDefaultStrategy", "yes", "Use old strategy, without confirm results: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcInvokerDefaultStrategy(), true); }},
                {"RpcSerialInvokerEnableLog", "yes", "Log serial invoker calls: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcSerialInvokerEnableLog(), true); }},
                {"RpcFileHandleIdleHours", "100066", "Installer keep file handle timeout, HOUR: 100066",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRpcFileHandleIdleHours(), 100066u); }},
                {"HotAddIgnoreLockedVolumes", "yes", "Ignore locked volumes (hot-add): 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetHotAddIgnoreLockedVolumes(), true); }},
                {"WaitForMultipleObjectsTimeoutSec", "1068",
                 "Non-default option 'WaitForMultipleObjectsTimeoutSec': 1068",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWaitForMultipleObjectsTimeoutSec(), 1068); }},
                {"VDLOpenTimeoutSec", "100069", "Non-default option 'VDLOpenTimeoutSec': 100069",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVDLOpenTimeoutSec(), 100069u); }},
                {"SmbKeepAliveEnabled", "yes", "SMB KEEP ALIVE: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSmbKeepAliveEnabled(), true); }},
                {"SmbKeepAliveSec", "1071", "Non-default option 'SmbKeepAliveSec': 1071",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSmbKeepAliveSec(), 1071); }},
                {"SmbWriteThroughFlagEnabled", "yes", "Non-default option 'SmbWriteThroughFlagEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSmbWriteThroughFlagEnabled(), true); }},
                {"VddkOpTimeoutSec", "1073", "VDDK operation timeout: 1073",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkOpTimeoutSec(), 1073); }},
                {"XDRBufInitialSize", "1074", "XDR Buffer initial size: 1074",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetXDRBufInitialSize(), 1074); }},
                {"VddkNonUniqueUuidPatch", "yes", "Non-default option 'VddkNonUniqueUuidPatch': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkNonUniqueUuidPatch(), true); }},
                {"VMwareSetAutomountDisable", "Off", "Non-default option 'VMwareSetAutomountDisable': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVMwareSetAutomountDisable(), false); }},
                {"VMwareNBDUnbufferedMode", "Off", "Non-default option 'VMwareNBDUnbufferedMode': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVMwareNBDUnbufferedMode(), false); }},
                {"VddkConfigPath", "v78 a=b #c", "VDDK configuration path: v78 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkConfigPath(), "v78 a=b #c"); }},
                {"VddkVmSearchPatch", "Off", "Non-default option 'VddkVmSearchPatch': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkVmSearchPatch(), false); }},
                {"VddkLibCurlDnsInitMethod", "1080", "Non-default option 'VddkLibCurlDnsInitMethod': 1080",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkLibCurlDnsInitMethod(), 1080); }},
                {"VddkHotaddSyncTimeoutMs", "100081", "Non-default option 'VddkHotaddSyncTimeoutMs': 100081",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkHotaddSyncTimeoutMs(), 100081u); }},
                {"VddkLogonRetryLimit", "100082", "Non-default option 'VddkLogonRetryLimit': 100082",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkLogonRetryLimit(), 100082u); }},
                {"VddkPreReadQueueDepth", "100083", "Non-default option 'VddkPreReadQueueDepth': 100083",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkPreReadQueueDepth(), 100083u); }},
                {"VMwareNBDConnectionsPerDisk", "100084",
                 "Non-default option 'VMwareNBDConnectionsPerDisk': 100084",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVMwareNBDConnectionsPerDisk(), 100084u); }},
                {"VddkVersion", "100085", "Non-default option 'VddkVersion': 100085",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkVersion(), 100085u); }},
                {"VddkExtraFlags", "100086", "Non-default option 'VddkExtraFlags': 100086",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkExtraFlags(), 100086u); }},
                {"VddkAioPatchEnabled", "yes", "Non-default option 'VddkAioPatchEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkAioPatchEnabled(), true); }},
                {"VddkAsyncNfcBlocked", "yes", "Non-default option 'VddkAsyncNfcBlocked': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkAsyncNfcBlocked(), true); }},
                {"VddkAsyncTimeout", "100089", "Non-default option 'VddkAsyncTimeout': 100089",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkAsyncTimeout(), 100089u); }},
                {"VddkAsyncNbdBufferLimit", "100090", "Non-default option 'VddkAsyncNbdBufferLimit': 100090",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkAsyncNbdBufferLimit(), 100090u); }},
                {"VddkGlobalUuidPatch", "yes", "Non-default option 'VddkGlobalUuidPatch': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVddkGlobalUuidPatch(), true); }},
                {"BlockSizeForCorruptedDiskArea", "100092",
                 "Non-default option 'BlockSizeForCorruptedDiskArea': 100092",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetBlockSizeForCorruptedDiskArea(), 100092u); }},
                {"NfcMaxSectors2ReadWriteOnce", "100093",
                 "Non-default option 'NfcMaxSectors2ReadWriteOnce': 100093",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfcMaxSectors2ReadWriteOnce(), 100093u); }},
                {"FsAwareCacheBlockSize", "100094", "Non-default option 'FsAwareCacheBlockSize': 100094",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFsAwareCacheBlockSize(), 100094u); }},
                {"FsAwareCacheBlockNum", "100095", "Non-default option 'FsAwareCacheBlockNum': 100095",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFsAwareCacheBlockNum(), 100095u); }},
                {"FsAwareItemToDeleteMinSize", "5000000096",
                 "Non-default option 'FsAwareItemToDeleteMinSize': 5000000096",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFsAwareItemToDeleteMinSize(), 5000000096ull); }},
                {"FsAwareMetaTimeoutMs", "100097", "Non-default option 'FsAwareMetaTimeoutMs': 100097",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFsAwareMetaTimeoutMs(), 100097u); }},
                {"FsAwareDisableDeduplicationProtection", "yes",
                 "Non-default option 'FsAwareDisableDeduplicationProtection': 1",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetFsAwareDisableDeduplicationProtection(), true); }},
                {"OutOfProcDumpGen", "Off", "Out of process dump generator: 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetOutOfProcDumpGen(), false); }},
                {"LinuxGcoreDumpEnabled", "yes", "Enable linux dump with gcore: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetLinuxGcoreDumpEnabled(), true); }},
                {"DisablePatchPrefetcher", "yes", "Non-default option 'DisablePatchPrefetcher': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDisablePatchPrefetcher(), true); }},
                {"UseTLSv12ForNfc", "100102", "Non-default option 'UseTLSv12ForNfc': 100102",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetUseTLSv12ForNfc(), 100102u); }},
                {"NtfCliSrvExcTimeoutMs", "100103", "Non-default option 'NtfCliSrvExcTimeoutMs': 100103",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNtfCliSrvExcTimeoutMs(), 100103u); }},
                {"AzureReconnectsCount", "1104", "Non-default option 'AzureReconnectsCount': 1104",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureReconnectsCount(), 1104); }},
                {"AsyncExtentRead", "Off", "ASYNC EXTENT READ: 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAsyncExtentRead(), false); }},
                {"WaitForSequenceReaderCreationSec", "0", "WAIT FOR SEQUENCE READER CREATION (SEC): 0",
                 [](const CAgentOptions& o) {
                     // The getter gives an optional, so 0 is compared as a present value.
                     // Comparing with the plain idea of "nothing set" would confuse two states: a
                     // file that says 0 gives a filled optional, while the test of the missing
                     // file expects an empty one.
                     EXPECT_EQ(o.GetWaitForSequenceReaderCreationSec(), std::optional<uint32_t>(0));
                 }},
                {"StgOversizeMbLimit", "100", "Non-default option 'StgOversizeMbLimit': 100",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgOversizeMbLimit(), 100); }},
                {"MaxUploadStopTimeoutMs", "5000", "MAX UPLOAD TIMEOUT (ms): 5000",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxUploadStopTimeoutMs(), 10000); }},
                {"SrvSessionConnAwaitTimeoutMs", "-5", "SERVER SESSIONS AWAIT TIMEOUT (ms): -5",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSrvSessionConnAwaitTimeoutMs(), 600000); }},
                {"IscsiMountTimeoutMs", "100111", "Non-default option 'IscsiMountTimeoutMs': 100111",
                 [](const CAgentOptions&) { /* no getter */ }},
                {"VmfsLogEnabled", "yes", "VMFS logging: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVmfsLogEnabled(), true); }},
                {"VmfsCachedBlockSize", "100113", "Non-default option 'VmfsCachedBlockSize': 100113",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVmfsCachedBlockSize(), 100113u); }},
                {"VmfsCachedBlocksCount", "100114", "Non-default option 'VmfsCachedBlocksCount': 100114",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVmfsCachedBlocksCount(), 100114u); }},
                {"OverallBanksLimit", "100115", "Overall metadata banks limit: 100115",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetOverallBanksLimit(), 100115u); }},
                {"DirtyBanksLimit", "100116", "Dirty metadata banks limit: 100116",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDirtyBanksLimit(), 100116u); }},
                {"CleanBanksLimit", "100117", "Clean metadata banks limit: 100117",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCleanBanksLimit(), 100117u); }},
                {"DedupeIndexLimit", "100118", "Dedupe index limit: 100118",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDedupeIndexLimit(), 100118u); }},
                {"DisableIncrementalMetaFlush", "yes", "Incremental metadata flush disabled: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDisableIncrementalMetaFlush(), true); }},
                {"DisableStgKeyValidation", "yes", "Non-default option 'DisableStgKeyValidation': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDisableStgKeyValidation(), true); }},
                {"DisableStgDelayLoading", "yes", "Non-default option 'DisableStgDelayLoading': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDisableStgDelayLoading(), true); }},
                {"RestoreCachedBlocksCount", "100122", "Count of cached blocks for restore: 100122",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRestoreCachedBlocksCount(), 100122u); }},
                {"RestoreCachedAheadBlocksCount", "100123",
                 "Count of cache ahead blocks during restore: 100123",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRestoreCachedAheadBlocksCount(), 100123u); }},
                {"IRReadCachePerDiskMB", "100124", "Restore cache size, MB: 100124",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIRReadCachePerDiskMB(), 100124u); }},
                {"VDSRescanEnumerateOnly", "yes", "In VDS.Rescan command do enumerating new devices only: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVDSRescanEnumerateOnly(), true); }},
                {"VDSRescanProvidersOnly", "yes",
                 "In VDS.Rescan command do rescanning hardware providers only: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVDSRescanProvidersOnly(), true); }},
                {"VDSSvcRescanDelayMs", "100127", "Non-default option 'VDSSvcRescanDelayMs': 100127",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVDSSvcRescanDelayMs(), 100127u); }},
                {"VDSSvcRescanTimeoutMs", "100128", "Non-default option 'VDSSvcRescanTimeoutMs': 100128",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVDSSvcRescanTimeoutMs(), 100128u); }},
                {"DiskMakeWritableCompareControllerInquery", "yes",
                 "In MakeWriteableDiskInquery command compare controller inquery: 1",
                 [](const CAgentOptions& o) {
                     // The log line of this row carries a description and not the key. When such a
                     // line is missing from the log, the way back to the option is this table, not
                     // a search for the key in the log text.
                     EXPECT_EQ(o.GetDiskMakeWritableCompareControllerInquery(), true);
                 }},
                {"DisableTargetDedup", "yes", "Disable storage deduplication (target deduplication): 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDisableTargetDedup(), true); }},
                {"ThrottlingAsyncSyncPercent", "50", "Non-default option 'ThrottlingAsyncSyncPercent': 50",
                 [](const CAgentOptions& o) { EXPECT_DOUBLE_EQ(o.GetThrottlingAsyncSyncRatio(), 0.5); }},
                {"ThrottlingMaxPercent", "75", "Non-default option 'ThrottlingMaxPercent': 75",
                 [](const CAgentOptions& o) { EXPECT_DOUBLE_EQ(o.GetThrottlingMaxRatio(), 0.75); }},
                {"TempDrvCacheDir", "v133 a=b #c", "Non-default option 'TempDrvCacheDir': v133 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTempDrvCacheDir(), "v133 a=b #c"); }},
                {"WriteCacheDirectory", "v134 a=b #c",
                 "Non-default option 'WriteCacheDirectory': v134 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWriteCacheDirectory(), "v134 a=b #c"); }},
                {"IscsiForceBindAny", "yes",
                 "Force iSCSI target to bind to ANY interface in addition to resolved IP addresses: 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIscsiForceBindAny(), true); }},
                {"VdkMutexWaitTimeoutSec", "100136", "Non-default option 'VdkMutexWaitTimeoutSec': 100136",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetVdkMutexWaitTimeoutSec(), 100136u); }},
                {"PosixFileWriteRetryCount", "100137",
                 "Non-default option 'PosixFileWriteRetryCount': 100137",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPosixFileWriteRetryCount(), 100137u); }},
                {"PosixFileRetryCountOnErrorRestartSys", "100138",
                 "Non-default option 'PosixFileRetryCountOnErrorRestartSys': 100138",
                 [](const CAgentOptions& o) {
                     // Stands directly after PosixFileWriteRetryCount, which is given 100137. The
                     // two values differ by one, so a getter or a load row tied to the wrong one
                     // of the two fails here. The default, 1, is checked in the test of the
                     // missing file.
                     EXPECT_EQ(o.GetPosixFileRetryCountOnErrorRestartSys(), 100138u);
                 }},
                {"WinFileWriteRetryCount", "100139", "Non-default option 'WinFileWriteRetryCount': 100139",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWinFileWriteRetryCount(), 100139u); }},
                {"WinFileWriteRetryMaxTimeoutMsec", "100140",
                 "Non-default option 'WinFileWriteRetryMaxTimeoutMsec': 100140",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetWinFileWriteRetryMaxTimeoutMsec(), 100140u); }},
                {"S3MultipartUploadMinParts", "100141",
                 "Non-default option 'S3MultipartUploadMinParts': 100141",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3MultipartUploadMinParts(), 100141u); }},
                {"S3MultipartUploadMaxParts", "100142",
                 "Non-default option 'S3MultipartUploadMaxParts': 100142",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3MultipartUploadMaxParts(), 100142u); }},
                {"S3ConcurrentTaskLimit", "100143", "Non-default option 'S3ConcurrentTaskLimit': 100143",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3ConcurrentTaskLimit(), 100143u); }},
                {"S3RequestTimeoutSec", "100144", "Non-default option 'S3RequestTimeoutSec': 100144",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3RequestTimeoutSec(), 100144u); }},
                {"S3RequestRetryTotalTimeoutSec", "100145",
                 "Non-default option 'S3RequestRetryTotalTimeoutSec': 100145",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3RequestRetryTotalTimeoutSec(), 100145u); }},
                {"S3ManagementRequestRetryTotalTimeoutSec", "100146",
                 "Non-default option 'S3ManagementRequestRetryTotalTimeoutSec': 100146",
                 [](const CAgentOptions& o) {
                     // Three options with nearly the same name follow one another with 100145,
                     // 100146 and 100147. A mix-up between the request timeout, this management
                     // timeout and the Azure one therefore shows as a wrong number; equal values
                     // would hide it.
                     EXPECT_EQ(o.GetS3ManagementRequestRetryTotalTimeoutSec(), 100146u);
                 }},
                {"AzureRequestRetryTotalTimeoutSec", "100147",
                 "Non-default option 'AzureRequestRetryTotalTimeoutSec': 100147",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureRequestRetryTotalTimeoutSec(), 100147u); }},
                {"ObjectStorageTLSRevocationCheck", "Off",
                 "Non-default option 'ObjectStorageTLSRevocationCheck': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetObjectStorageTLSRevocationCheck(), false); }},
                {"ObjectStorageTlsRevocationCheckMode", "100149",
                 "Non-default option 'ObjectStorageTlsRevocationCheckMode': 100149",
                 [](const CAgentOptions& o) {
                     // The number is stored as given, far outside what a short list of modes would
                     // need: the load applies no range to this option. EndpointResolvePreference
                     // behaves differently, for there the value 3 is logged but the getter gives
                     // 0.
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckMode(), 100149u);
                 }},
                {"ObjectStorageTlsRevocationCheckCrlEnabled", "Off",
                 "Non-default option 'ObjectStorageTlsRevocationCheckCrlEnabled': 0",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckCrlEnabled(), false);
                 }},
                {"ObjectStorageTlsRevocationCheckOcspDirectEnabled", "Off",
                 "Non-default option 'ObjectStorageTlsRevocationCheckOcspDirectEnabled': 0",
                 [](const CAgentOptions& o) {
                     // This row and the one before it switch an option off, the next two switch
                     // theirs on. Each moves away from its own default, so the four neighbouring
                     // flags cannot be given one common value here without making half of the rows
                     // meaningless.
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckOcspDirectEnabled(), false);
                 }},
                {"ObjectStorageTlsRevocationCheckOcspStaplingEnabled", "yes",
                 "Non-default option 'ObjectStorageTlsRevocationCheckOcspStaplingEnabled': 1",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckOcspStaplingEnabled(), true);
                 }},
                {"ObjectStorageTlsRevocationCheckFullChainEnabled", "yes",
                 "Non-default option 'ObjectStorageTlsRevocationCheckFullChainEnabled': 1",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckFullChainEnabled(), true);
                 }},
                {"ObjectStorageTlsRevocationCheckProxyEndpoint", "v154 a=b #c",
                 "Non-default option 'ObjectStorageTlsRevocationCheckProxyEndpoint': v154 a=b #c",
                 [](const CAgentOptions& o) {
                     // The endpoint is kept as free text: nothing is parsed or refused at load, so
                     // even a value with blanks, "=" and "#" comes back unchanged. The login in
                     // the next row is treated alike, and both are logged with their values,
                     // unlike the password.
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckProxyEndpoint(), "v154 a=b #c");
                 }},
                {"ObjectStorageTlsRevocationCheckProxyLogin", "v155 a=b #c",
                 "Non-default option 'ObjectStorageTlsRevocationCheckProxyLogin': v155 a=b #c",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckProxyLogin(), "v155 a=b #c");
                 }},
                {"ObjectStorageTlsRevocationCheckProxyPassword", "pa55 w0rd",
                 "Non-default option 'ObjectStorageTlsRevocationCheckProxyPassword'",
                 [](const CAgentOptions& o) {
                     // The stored type is not a std::string, hence the copy through secret_text.
                     // This row's log text is the option name alone, with no colon and no value,
                     // while the getter still has to give the whole password with its blank. It is
                     // also the row that ties the full load to root: from a file of another owner
                     // the option would be ignored with a warning, and both the log and this check
                     // would fail.
                     EXPECT_EQ(secret_text(o.GetObjectStorageTlsRevocationCheckProxyPassword()), "pa55 w0rd");
                 }},
                {"S3ForceVirtualHostedStyle", "yes", "Non-default option 'S3ForceVirtualHostedStyle': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3ForceVirtualHostedStyle(), true); }},
                {"S3MultiObjectDeleteLimit", "100158",
                 "Non-default option 'S3MultiObjectDeleteLimit': 100158",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3MultiObjectDeleteLimit(), 100158u); }},
                {"S3FipsMode", "yes", "Non-default option 'S3FipsMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3FipsMode(), true); }},
                {"S3IgnoreCustomStorageClasses", "yes",
                 "Non-default option 'S3IgnoreCustomStorageClasses': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3IgnoreCustomStorageClasses(), true); }},
                {"AzureContentMd5CheckEnabled", "Off", "Non-default option 'AzureContentMd5CheckEnabled': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureContentMd5CheckEnabled(), false); }},
                {"AzureConcurrentTaskLimit", "100162",
                 "Non-default option 'AzureConcurrentTaskLimit': 100162",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureConcurrentTaskLimit(), 100162u); }},
                {"LongTermConcurrentBlobLimit", "100163",
                 "Non-default option 'LongTermConcurrentBlobLimit': 100163",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetLongTermConcurrentBlobLimit(), 100163u); }},
                {"CloudConcurrentMultiDeleteTaskLimit", "100164",
                 "Non-default option 'CloudConcurrentMultiDeleteTaskLimit': 100164",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetCloudConcurrentMultiDeleteTaskLimit(), 100164u);
                 }},
                {"S3CompatibleErrorCodesToRetry", "v165 a=b #c",
                 "Non-default option 'S3CompatibleErrorCodesToRetry': v165 a=b #c",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetS3CompatibleErrorCodesToRetry(), "v165 a=b #c");
                 }},
                {"CloudStgBlocksetConcurrentBlockLimit", "100166",
                 "Non-default option 'CloudStgBlocksetConcurrentBlockLimit': 100166",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetCloudStgBlocksetConcurrentBlockLimit(), 100166u);
                 }},
                {"DiskLvidRetryCount", "100167", "Non-default option 'DiskLvidRetryCount': 100167",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDiskLvidRetryCount(), 100167u); }},
                {"DiskLvidRetryTimeoutMs", "100168", "Non-default option 'DiskLvidRetryTimeoutMs': 100168",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDiskLvidRetryTimeoutMs(), 100168u); }},
                {"NfcWritingRetryCount", "100169", "Non-default option 'NfcWritingRetryCount': 100169",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfcWritingRetryCount(), 100169u); }},
                {"NfcWritingRetryTimeoutMs", "100170",
                 "Non-default option 'NfcWritingRetryTimeoutMs': 100170",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfcWritingRetryTimeoutMs(), 100170u); }},
                {"NfcSendRecvTimeoutMs", "100171", "Non-default option 'NfcSendRecvTimeoutMs': 100171",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfcSendRecvTimeoutMs(), 100171u); }},
                {"PipeMessageQueueMaxSize", "100172", "Non-default option 'PipeMessageQueueMaxSize': 100172",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPipeMessageQueueMaxSize(), 100172u); }},
                {"DebugShiftTimeInMinutes", "100173", "Non-default option 'DebugShiftTimeInMinutes': 100173",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDebugShiftTimeInMinutes(), 100173u); }},
                {"DebugShiftTimeInMinutes_EnabledForAgent", "yes",
                 "Non-default option 'DebugShiftTimeInMinutes_EnabledForAgent': 1",
                 [](const CAgentOptions& o) {
                     // The key DebugShiftTimeInMinutes, given 100173 in the row before, is the
                     // beginning of this key. Both rows together show that keys are matched whole:
                     // a match on the beginning would hand one option the text of the other.
                     EXPECT_EQ(o.GetDebugShiftTimeInMinutes_EnabledForAgent(), true);
                 }},
                {"CustomTempDirPath", "v175 a=b #c", "Non-default option 'CustomTempDirPath': v175 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCustomTempDirPath(), "v175 a=b #c"); }},
                {"GapscanFallocTimeout", "5000000176",
                 "Non-default option 'GapscanFallocTimeout': 5000000176",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetGapscanFallocTimeout(), 5000000176ull); }},
                {"EnableGapscanForLinuxFs", "yes", "Non-default option 'EnableGapscanForLinuxFs': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEnableGapscanForLinuxFs(), true); }},
                {"MetadataLocalCacheLimitMb", "100178",
                 "Non-default option 'MetadataLocalCacheLimitMb': 100178",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMetadataLocalCacheLimitMb(), 100178u); }},
                {"MetadataSingleFileSizeLimit", "5000000179",
                 "Non-default option 'MetadataSingleFileSizeLimit': 5000000179",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetMetadataSingleFileSizeLimit(), 5000000179ull); }},
                {"DorvexApiVerboseLoggingMode", "yes", "Non-default option 'DorvexApiVerboseLoggingMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiVerboseLoggingMode(), true); }},
                {"DorvexApiBindToLoopback", "Off", "Non-default option 'DorvexApiBindToLoopback': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiBindToLoopback(), false); }},
                {"DorvexApiDbPerfMeasureEnable", "yes",
                 "Non-default option 'DorvexApiDbPerfMeasureEnable': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiDbPerfMeasureEnable(), true); }},
                {"DorvexApiDbPerfMeasureLogEachCommand", "yes",
                 "Non-default option 'DorvexApiDbPerfMeasureLogEachCommand': 1",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetDorvexApiDbPerfMeasureLogEachCommand(), true); }},
                {"DorvexApiDbPerfMeasureWarningThresholdMs", "100184",
                 "Non-default option 'DorvexApiDbPerfMeasureWarningThresholdMs': 100184",
                 [](const CAgentOptions& o) {
                     // An unsigned 32-bit option with a number of its own: the neighbouring
                     // numeric rows have 100185, 100186 and 100187. Keep such numbers distinct
                     // when adding rows, because the check compares a value and knows nothing
                     // about which key it came from.
                     EXPECT_EQ(o.GetDorvexApiDbPerfMeasureWarningThresholdMs(), 100184u);
                 }},
                {"DorvexApiPreReadBufSize", "100185", "Non-default option 'DorvexApiPreReadBufSize': 100185",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiPreReadBufSize(), 100185u); }},
                {"DorvexApiPreReadQueueDepth", "100186",
                 "Non-default option 'DorvexApiPreReadQueueDepth': 100186",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiPreReadQueueDepth(), 100186u); }},
                {"DorvexApiProcessedProgressMode", "100187",
                 "Non-default option 'DorvexApiProcessedProgressMode': 100187",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDorvexApiProcessedProgressMode(), 100187u); }},
                {"EnableCaSignedHqsCertificateCheck", "yes",
                 "Non-default option 'EnableCaSignedHqsCertificateCheck': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEnableCaSignedHqsCertificateCheck(), true); }},
                {"EbsMaxResults", "5000000189", "Max blocks in AWS response for EBS CBT: 5000000189",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEbsMaxResults(), 5000000189ull); }},
                {"EbsWakeupBlocks", "100190", "Border when CBT starts to request next data: 100190",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEbsWakeupBlocks(), 100190u); }},
                {"SQSMaxMsgLengthBytes", "100191", "Non-default option 'SQSMaxMsgLengthBytes': 100191",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSQSMaxMsgLengthBytes(), 100191u); }},
                {"AzureSQMaxMsgLengthBytes", "100192",
                 "Non-default option 'AzureSQMaxMsgLengthBytes': 100192",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureSQMaxMsgLengthBytes(), 100192u); }},
                {"PluginsCrlCheckMode", "100193", "Non-default option 'PluginsCrlCheckMode': 100193",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPluginsCrlCheckMode(), 100193u); }},
                {"S3ListObjectsCompatibility", "Off", "Non-default option 'S3ListObjectsCompatibility': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3ListObjectsCompatibility(), false); }},
                {"SharedMemBufferSizeKb", "64", "Non-default option 'SharedMemBufferSizeKb': 64",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSharedMemBufferSize(), 65536u); }},
                {"UseS3ComplianceObjectLockMode", "Off",
                 "Non-default option 'UseS3ComplianceObjectLockMode': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetUseS3ComplianceObjectLockMode(), false); }},
                {"IsS3RequestCounterEnabled", "yes", "Non-default option 'IsS3RequestCounterEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIsS3RequestCounterEnabled(), true); }},
                {"IRReadCacheBlockSize", "100198", "Non-default option 'IRReadCacheBlockSize': 100198",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIRReadCacheBlockSize(), 100198u); }},
                {"NfsConcurrencyLevel", "100199", "Non-default option 'NfsConcurrencyLevel': 100199",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNfsConcurrencyLevel(), 100199u); }},
                {"FbReparseTagSyncAsReparse", "0x10, 5,5",
                 "Non-default option 'FbReparseTagSyncAsReparse': 0x10, 5,5",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetFbReparseTagSyncAsReparse(), (std::set<uint32_t>{5, 16})); }},
                {"FbReparseTagSyncAsTarget", "0x10, 5,5",
                 "Non-default option 'FbReparseTagSyncAsTarget': 0x10, 5,5",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetFbReparseTagSyncAsTarget(), (std::set<uint32_t>{5, 16})); }},
                {"FbCacheMinSizeMb", "100202", "Non-default option 'FbCacheMinSizeMb': 100202",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheMinSizeMb(), 100202u); }},
                {"FbCacheMaxSizeMb", "100203", "Non-default option 'FbCacheMaxSizeMb': 100203",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheMaxSizeMb(), 100203u); }},
                {"FbCacheBlockSize", "100204", "Non-default option 'FbCacheBlockSize': 100204",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheBlockSize(), 100204u); }},
                {"FbCacheSendWaitingUpdatesPct", "100205",
                 "Non-default option 'FbCacheSendWaitingUpdatesPct': 100205",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheSendWaitingUpdatesPct(), 100205u); }},
                {"FbCacheRwBlocksCleanupReadyPct", "100206",
                 "Non-default option 'FbCacheRwBlocksCleanupReadyPct': 100206",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheRwBlocksCleanupReadyPct(), 100206u); }},
                {"FbCacheWBlocksCleanupReadyPct", "100207",
                 "Non-default option 'FbCacheWBlocksCleanupReadyPct': 100207",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheWBlocksCleanupReadyPct(), 100207u); }},
                {"FbWriterWorkingThreadNum", "100208",
                 "Non-default option 'FbWriterWorkingThreadNum': 100208",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbWriterWorkingThreadNum(), 100208u); }},
                {"FbCacheWaitTimeoutSec", "100209", "Non-default option 'FbCacheWaitTimeoutSec': 100209",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCacheWaitTimeoutSec(), 100209u); }},
                {"FbCollectPerfData", "yes", "Non-default option 'FbCollectPerfData': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetFbCollectPerfData(), true); }},
                {"CBTDriverMinFileSizeMb", "100211", "Non-default option 'CBTDriverMinFileSizeMb': 100211",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCBTDriverMinFileSizeMb(), 100211u); }},
                {"CBTDriverMinEmptySpaceMb", "100212",
                 "Non-default option 'CBTDriverMinEmptySpaceMb': 100212",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCBTDriverMinEmptySpaceMb(), 100212u); }},
                {"DevicePreReadBufSize", "100213", "Device preread buffer size: 100213",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDevicePreReadBufSize(), 100213u); }},
                {"DevicePreReadQueueDepth", "100214", "Device preread queue depth: 100214",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDevicePreReadQueueDepth(), 100214u); }},
                {"MaxQuotaAllocationSize", "5000000215", "Maximum quota allocation size in bytes: 5000000215",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxQuotaAllocationSize(), 5000000215ull); }},
                {"MaxParallelAsyncReadRequestPerFile", "100216",
                 "Maximum parallel async read requests per file: 100216",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetMaxParallelAsyncReadRequestPerFile(), 100216u); }},
                {"RemoteAgentLeaseTimeoutInMinutes", "100217",
                 "Non-default option 'RemoteAgentLeaseTimeoutInMinutes': 100217",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRemoteAgentLeaseTimeoutInMinutes(), 100217u); }},
                {"StgAsyncIoQueueDepth", "100218",
                 "IO queue depth for async operations in synthetic backup: 100218",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgAsyncIoQueueDepth(), 100218u); }},
                {"StgAsyncIoRequestProcessorCount", "100219",
                 "Count of parallel async request processors in synthetic backup: 100219",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgAsyncIoRequestProcessorCount(), 100219u); }},
                {"StgAsyncIoSetVdlMode", "100220", "Non-default option 'StgAsyncIoSetVdlMode': 100220",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgAsyncIoSetVdlMode(), 100220u); }},
                {"DirectoryMountDebugErrorGeneratorSpec", "v221 a=b #c",
                 "Error generator spec for directory mount debugging: v221 a=b #c",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetDirectoryMountDebugErrorGeneratorSpec(), "v221 a=b #c");
                 }},
                {"ImpersonationSearchLogTimeout", "1222",
                 "Timeout for logging impersonation search result: 1222",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetImpersonationSearchLogTimeout(), 1222); }},
                {"LongTermUseStandardTier", "yes", "Non-default option 'LongTermUseStandardTier': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetLongTermUseStandardTier(), true); }},
                {"LongTermDebugMode", "yes", "Non-default option 'LongTermDebugMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetLongTermDebugMode(), true); }},
                {"LongTermCleanupIncompleteUploadMode", "yes",
                 "Non-default option 'LongTermCleanupIncompleteUploadMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetLongTermCleanupIncompleteUploadMode(), true); }},
                {"AgentBufPoolHardLimit", "100226", "Non-default option 'AgentBufPoolHardLimit': 100226",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentBufPoolHardLimit(), 100226u); }},
                {"AgentPacketPoolLimits", "227:1,4096:32",
                 "Non-default option 'AgentPacketPoolLimits': 227:1,4096:32",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), "227:1,4096:32"); }},
                {"MinImmutabilitySec", "5000000228", "Non-default option 'MinImmutabilitySec': 5000000228",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMinImmutabilitySec(), 5000000228ull); }},
                {"MaxImmutabilitySec", "5000000229", "Non-default option 'MaxImmutabilitySec': 5000000229",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxImmutabilitySec(), 5000000229ull); }},
                {"MaxLongTermImmutabilitySec", "5000000230",
                 "Non-default option 'MaxLongTermImmutabilitySec': 5000000230",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxLongTermImmutabilitySec(), 5000000230ull); }},
                {"AsyncReadAdditionalFileSystems", "0x6969 4096 -1",
                 "Non-default option 'AsyncReadAdditionalFileSystems': 0x6969 4096 -1",
                 [](const CAgentOptions& o) {
                     // This list is divided by blanks, takes hexadecimal and decimal items and
                     // keeps sign, order and 64-bit width, hence a vector of int64_t: "0x6969 4096
                     // -1" gives 0x6969, 4096, -1. The reparse tag lists use another form, divided
                     // by commas and kept as a set, so "0x10, 5,5" gives just 5 and 16.
                     EXPECT_EQ(o.GetAsyncReadAdditionalFileSystems(),
                               (std::vector<int64_t>{0x6969, 4096, -1}));
                 }},
                {"AsyncIoRetryCount", "100232", "Non-default option 'AsyncIoRetryCount': 100232",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAsyncIoRetryCount(), 100232u); }},
                {"AsyncIOIncompleteReqTimeOutSec", "100233",
                 "Non-default option 'AsyncIOIncompleteReqTimeOutSec': 100233",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAsyncIOIncompleteReqTimeOutSec(), 100233u); }},
                {"ReFSFileGrowthSizeMB", "3", "Non-default option 'ReFSFileGrowthSizeMB': 3",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetReFSFileGrowthSize(), 3ull << 20); }},
                {"StgIndexEnableCache", "Off", "Non-default option 'StgIndexEnableCache': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgIndexEnableCache(), false); }},
                {"StgIndexCleanupTaskSize", "5000000236",
                 "Non-default option 'StgIndexCleanupTaskSize': 5000000236",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgIndexCleanupTaskSize(), 5000000236ull); }},
                {"StgIndexUploadTaskSize", "5000000237",
                 "Non-default option 'StgIndexUploadTaskSize': 5000000237",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgIndexUploadTaskSize(), 5000000237ull); }},
                {"ZebRestoreCompatibility", "yes", "Non-default option 'ZebRestoreCompatibility': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetZebRestoreCompatibility(), true); }},
                {"SanLinuxAdvancedFCRescan", "yes", "Non-default option 'SanLinuxAdvancedFCRescan': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSanLinuxAdvancedFCRescan(), true); }},
                {"CloudArchLayoutFileDownloaderBufSize", "5000000240",
                 "Non-default option 'CloudArchLayoutFileDownloaderBufSize': 5000000240",
                 [](const CAgentOptions& o) {
                     // 5000000240 does not fit 32 bits. Cut down on the way it would arrive as
                     // 705032944, which is 5000000240 less 4294967296, so the row shows that file
                     // reading, storage and getter are 64 bits wide throughout.
                     EXPECT_EQ(o.GetCloudArchLayoutFileDownloaderBufSize(), 5000000240ull);
                 }},
                {"EndpointResolvePreference", "2", "IP resolving preference: 2",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEndpointResolvePreference(), 2); }},
                {"ForceAgentTLS", "100242", "Non-default option 'ForceAgentTLS': 100242",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetForceAgentTLS(), 100242u); }},
                {"TLSAllowDeprecatedVersions", "yes", "Non-default option 'TLSAllowDeprecatedVersions': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTLSAllowDeprecatedVersions(), true); }},
                {"MallocTrimRateSec", "100244", "Non-default option 'MallocTrimRateSec': 100244",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMallocTrimRateSec(), 100244u); }},
                {"S3VerboseLoggingMode", "yes", "Non-default option 'S3VerboseLoggingMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3VerboseLoggingMode(), true); }},
                {"HttpRequestsTimingEnabled", "yes", "Non-default option 'HttpRequestsTimingEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetHttpRequestsTimingEnabled(), true); }},
                {"EnableCloudBackupCheckpointVerification", "yes",
                 "Non-default option 'EnableCloudBackupCheckpointVerification': 1",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetEnableCloudBackupCheckpointVerification(), true);
                 }},
                {"EnableCloudBlockVersionIdResolve", "Off",
                 "Non-default option 'EnableCloudBlockVersionIdResolve': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEnableCloudBlockVersionIdResolve(), false); }},
                {"EnableCloudBackupDataBlockLogging", "yes",
                 "Non-default option 'EnableCloudBackupDataBlockLogging': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetEnableCloudBackupDataBlockLogging(), true); }},
                {"CloudBackupLockerTimeoutHours", "100250",
                 "Non-default option 'CloudBackupLockerTimeoutHours': 100250",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudBackupLockerTimeoutHours(), 100250u); }},
                {"CloudBackupConcurrentClusterProcessLimit", "100251",
                 "Non-default option 'CloudBackupConcurrentClusterProcessLimit': 100251",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetCloudBackupConcurrentClusterProcessLimit(), 100251u);
                 }},
                {"DataMoverLegacyIOMode", "no", "Non-default option 'DataMoverLegacyIOMode': 0",
                 [](const CAgentOptions& o) {
                     // An optional with three states: absent, true and false. The file says "no",
                     // so the optional must be filled and hold false; comparing with
                     // std::optional<bool>(false) fails for an empty one, which a mere test for
                     // "not true" would let through.
                     EXPECT_EQ(o.GetDataMoverLegacyIOMode(), std::optional<bool>(false));
                     // The second getter folds the three states into a bool. It gives false here,
                     // where the file says "no", and also in the test of the missing file, where
                     // nothing was set; code that must tell the two apart has to use
                     // GetDataMoverLegacyIOMode.
                     EXPECT_FALSE(o.IsDataMoverLegacyIOMode());
                 }},
                {"ZlibCompatMode", "yes", "Non-default option 'ZlibCompatMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetZlibCompatMode(), true); }},
                {"Md5CompatMode", "yes", "Non-default option 'Md5CompatMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMd5CompatMode(), true); }},
                {"Md5PreferMode", "yes", "Non-default option 'Md5PreferMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetMd5PreferMode(), true); }},
                {"DataMoverAsyncWriteForce", "Off", "Non-default option 'DataMoverAsyncWriteForce': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDataMoverAsyncWriteForce(), false); }},
                {"S3DiskTarCompressionLevel", "1257", "Non-default option 'S3DiskTarCompressionLevel': 1257",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3DiskTarCompressionLevel(), 1257); }},
                {"S3DiskTarCompressionLevelSparse", "1258",
                 "Non-default option 'S3DiskTarCompressionLevelSparse': 1258",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3DiskTarCompressionLevelSparse(), 1258); }},
                {"S3DiskTarCompressionStrategy", "1259",
                 "Non-default option 'S3DiskTarCompressionStrategy': 1259",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3DiskTarCompressionStrategy(), 1259); }},
                {"S3UseMd5ContentHash", "yes", "Non-default option 'S3UseMd5ContentHash': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3UseMd5ContentHash(), true); }},
                {"S3UseSha256ObjectLevelHashForMultipartUpload", "Off",
                 "Non-default option 'S3UseSha256ObjectLevelHashForMultipartUpload': 0",
                 [](const CAgentOptions& o) {
                     // Written as "Off" because this hash is used by default, whereas
                     // S3UseMd5ContentHash in the row before is off by default and written as
                     // "yes". The two flags are stored independently.
                     EXPECT_EQ(o.GetS3UseSha256ObjectLevelHashForMultipartUpload(), false);
                 }},
                {"MaxPendingBlocksToDelete", "-3", "Non-default option 'MaxPendingBlocksToDelete': -3",
                 [](const CAgentOptions& o) {
                     // A negative number must stay negative in the log and in the getter, and must
                     // count as present. An option read as unsigned would refuse "-3" or turn it
                     // into a large number, so this row fixes the signed type as well as the
                     // optional.
                     EXPECT_EQ(o.GetMaxPendingBlocksToDelete(), std::optional<int32_t>(-3));
                 }},
                {"DeviceAsyncWriteQueueDepth", "5000000263",
                 "Non-default option 'DeviceAsyncWriteQueueDepth': 5000000263",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetDeviceAsyncWriteQueueDepth(), 5000000263ull); }},
                {"DeviceAsyncIoRequestProcessorCount", "100264",
                 "Non-default option 'DeviceAsyncIoRequestProcessorCount': 100264",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetDeviceAsyncIoRequestProcessorCount(), 100264u);
                 }},
                {"AzureBlobVerboseLoggingMode", "yes", "Non-default option 'AzureBlobVerboseLoggingMode': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureBlobVerboseLoggingMode(), true); }},
                {"RunFullBackupOnVersionUpgrade", "Off",
                 "Non-default option 'RunFullBackupOnVersionUpgrade': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRunFullBackupOnVersionUpgrade(), false); }},
                {"CloudMessagingServiceExtendedLogging", "yes",
                 "Non-default option 'CloudMessagingServiceExtendedLogging': 1",
                 [](const CAgentOptions&
                        o) { EXPECT_EQ(o.GetCloudMessagingServiceExtendedLogging(), true); }},
                {"AzureUserAgent", "v268 a=b #c", "Non-default option 'AzureUserAgent': v268 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureUserAgent(), "v268 a=b #c"); }},
                {"AmazonUserAgent", "v269 a=b #c", "Non-default option 'AmazonUserAgent': v269 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAmazonUserAgent(), "v269 a=b #c"); }},
                {"GoogleUserAgent", "v270 a=b #c", "Non-default option 'GoogleUserAgent': v270 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetGoogleUserAgent(), "v270 a=b #c"); }},
                {"IsAutoOpenPortsEnabledOnThisHost", "Off",
                 "Non-default option 'IsAutoOpenPortsEnabledOnThisHost': 0",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIsAutoOpenPortsEnabledOnThisHost(), false); }},
                {"KerberosExtendedLogging", "yes", "Non-default option 'KerberosExtendedLogging': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetKerberosExtendedLogging(), true); }},
                {"AzureManagementRequestRetryTotalTimeoutSec", "100273",
                 "Non-default option 'AzureManagementRequestRetryTotalTimeoutSec': 100273",
                 [](const CAgentOptions& o) {
                     // The counterpart of S3ManagementRequestRetryTotalTimeoutSec for Azure, far
                     // from it in load order. Rows follow the order in which the load writes its
                     // lines, not the subject, so related options may be more than a hundred rows
                     // apart.
                     EXPECT_EQ(o.GetAzureManagementRequestRetryTotalTimeoutSec(), 100273u);
                 }},
                {"IsAzureRequestCounterEnabled", "yes",
                 "Non-default option 'IsAzureRequestCounterEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIsAzureRequestCounterEnabled(), true); }},
                {"ForceRansomwareStatsEnabled", "yes", "Non-default option 'ForceRansomwareStatsEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetForceRansomwareStatsEnabled(), true); }},
                {"SocketConnectionRetryCount", "100276",
                 "Non-default option 'SocketConnectionRetryCount': 100276",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSocketConnectionRetryCount(), 100276u); }},
                {"SocketConnectionRetryIntervalSec", "100277",
                 "Non-default option 'SocketConnectionRetryIntervalSec': 100277",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetSocketConnectionRetryIntervalSec(), 100277u); }},
                {"PosixSocketConnectionTimeoutSec", "-7",
                 "Non-default option 'PosixSocketConnectionTimeoutSec': -7",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetPosixSocketConnectionTimeoutSec(), -7); }},
                {"IsS3BatchReportEnabled", "yes", "Non-default option 'IsS3BatchReportEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetIsS3BatchReportEnabled(), true); }},
                {"BatchRestoreJobStartTimeoutSec", "100280",
                 "Non-default option 'BatchRestoreJobStartTimeoutSec': 100280",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetBatchRestoreJobStartTimeoutSec(), 100280u); }},
                {"CryptoProviderDir", "v281 a=b #c", "Non-default option 'CryptoProviderDir': v281 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCryptoProviderDir(), "v281 a=b #c"); }},
                {"CryptoProviderConfig", "v282 a=b #c",
                 "Non-default option 'CryptoProviderConfig': v282 a=b #c",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCryptoProviderConfig(), "v282 a=b #c"); }},
                {"CloudStgCompressionSplitThreshold", "4096",
                 "Non-default option 'CloudStgCompressionSplitThreshold': 4096",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgCompressionSplitThreshold(), 4096u); }},
                {"CloudStgVerboseDeleteLoggingEnabled", "yes",
                 "Non-default option 'CloudStgVerboseDeleteLoggingEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgVerboseDeleteLoggingEnabled(), true); }},
                {"GapScanMinReadBlockSize", "100285", "Non-default option 'GapScanMinReadBlockSize': 100285",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetGapScanMinReadBlockSize(), 100285u); }},
                {"CloudStgIgnoreDeleteBlocksError", "yes",
                 "Non-default option 'CloudStgIgnoreDeleteBlocksError': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgIgnoreDeleteBlocksError(), true); }},
                {"RetryDeployerTestConnectionEnabled", "yes",
                 "Non-default option 'RetryDeployerTestConnectionEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRetryDeployerTestConnectionEnabled(), true); }},
                {"RetryDeployerPingServiceEnabled", "yes",
                 "Non-default option 'RetryDeployerPingServiceEnabled': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRetryDeployerPingServiceEnabled(), true); }},
                {"RetryAccessDeniedInRpcClient", "yes",
                 "Non-default option 'RetryAccessDeniedInRpcClient': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetRetryAccessDeniedInRpcClient(), true); }},
                {"ObjectStorageS3EnableFailoverToSingleBucket", "yes",
                 "Non-default option 'ObjectStorageS3EnableFailoverToSingleBucket': 1",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetObjectStorageS3EnableFailoverToSingleBucket(), true);
                 }},
                {"NtfsMountFailoverToReadonly", "yes", "Non-default option 'NtfsMountFailoverToReadonly': 1",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetNtfsMountFailoverToReadonly(), true); }},
                {"ReplicaReadRetryCount", "100292", "Non-default option 'ReplicaReadRetryCount': 100292",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetReplicaReadRetryCount(), 100292u); }},
                {"TempFolderOverride", "/var/tmp/t\xc3\xa4mp",
                 "Non-default option 'TempFolderOverride': /var/tmp/t\xc3\xa4mp",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetTempFolderOverride(), L"/var/tmp/t\u00e4mp"); }},
                {"AzureDownloadThreadsPerBlob", "100294",
                 "Non-default option 'AzureDownloadThreadsPerBlob': 100294",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetAzureDownloadThreadsPerBlob(), 100294u); }},
                {"AzureMinBlobSizeForMultithreadedDownload", "100295",
                 "Non-default option 'AzureMinBlobSizeForMultithreadedDownload': 100295",
                 [](const CAgentOptions& o) {
                     EXPECT_EQ(o.GetAzureMinBlobSizeForMultithreadedDownload(), 100295u);
                 }},
                {"CloudStgTransactionsLogPeriod", "100296",
                 "Non-default option 'CloudStgTransactionsLogPeriod': 100296",
                 [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgTransactionsLogPeriod(), 100296u); }},
                {"CloudStgTransactionsLogGeneration", "100297",
                 "Non-default option 'CloudStgTransactionsLogGeneration': 100297",
                 [](const CAgentOptions& o) {
                     // The last row, so its line must also end the log. The test still appends one
                     // more option to the file after it, and that one may leave no line behind.
                     EXPECT_EQ(o.GetCloudStgTransactionsLogGeneration(), 100297u);
                 }},
};

}  // namespace

// Loads one file that holds the whole table and compares the complete log, then each stored value.
// The two halves find different mistakes: the log shows a missing, doubled or misplaced row of the
// load and a wrong display text, while the checks show a value stored in the wrong field, in the
// wrong unit or with the wrong width. Its strength rests on the rule that a row's value differs
// from the default.
TEST_F(AgentOptionsFile, EveryRowLoadsInOrderInItsLogForm) {
    // GTEST_SKIP returns from the test at once. Without root the file would belong to the user
    // running the test, the password row would produce a warning in place of its usual line, and
    // the comparison of the whole log would fail for a reason that has nothing to do with the
    // table.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the secret option is taken only from a root-owned file";
    }
    // A line that starts with "#" has to pass without a value, a warning or a log line. The
    // expected text below does not mention it, so any trace of it in the log fails the comparison.
    std::string content = "# every option\n";
    // The expected log opens with the trace and the line that names the file found; the lines of
    // the rows come after these two and at the same depth as the second.
    std::string expected = Header();
    // One pass builds the file and the expected log together, so the two cannot drift apart. The
    // log is expected in table order. A new option placed at the wrong spot in the table therefore
    // fails the comparison even if its key, value and text are right.
    for (const Row& row : kEveryRow) {
        // Blanks are put around the first "=", and the string rows expect values without a leading
        // blank: "MiniDumpModeType = v29 a=b #c" must give "v29 a=b #c". The parser thus has to
        // trim the edges of a value but not its inside.
        content += std::string(row.key) + " = " + row.value + "\n";
        // Depth 1 by default, since the load writes its option lines inside the trace "Loading
        // options.". Exactly one line is expected for a row, also where the stored value differs
        // from the written one, as for MaxUploadStopTimeoutMs with 5000.
        expected += line(row.log);
    }
    // Not read: StgOversizeMbLimit is present.
    content += "StgOversizeGbLimit = 7\n";
    // The file now holds both spellings of the oversize limit. The Gb one comes last in the file,
    // yet it must neither write a line nor win: 7 GiB would be 7168 MiB, while the check of
    // StgOversizeMbLimit still expects 100. The choice depends on which key is present, not on the
    // order in the file.
    const std::string log = Load(options_, content);
    // One comparison of the full text, so that an extra line fails as surely as a missing one.
    // EXPECT and not ASSERT: when the log is wrong, the checks below still run and tell whether
    // the values are wrong too.
    EXPECT_EQ(log, expected);
    // Follows from the comparison above as long as the expected text is free of the password. It
    // is kept as a separate check so that the secret staying out of the log does not depend on
    // someone writing the table row correctly.
    EXPECT_EQ(log.find("pa55"), std::string::npos);
    // Runs over one record after one load, so a row also fails if an option read later overwrote
    // its value. Loading each row by itself would not show that.
    for (const Row& row : kEveryRow) {
        // The lambdas are all alike in a failure report apart from the getter they call; the trace
        // adds the key, so a failure can be matched to its row without counting lines.
        SCOPED_TRACE(row.key);
        row.check(options_);
    }
}

// A file that is not there is a normal state: no exception, no warning, only the opening trace,
// and the record keeps its defaults. The rest of the test pins a sample of those defaults, chosen
// for values that are large, negative, converted from another unit, optional or empty. Changing a
// default means changing it here too, which makes such a change a deliberate act.
TEST_F(AgentOptionsFile, MissingFileLogsOnlyTheTraceAndKeepsTheDefaults) {
    // The capture is made by hand because the fixture's Load always writes a file before it loads,
    // and here there must be none.
    test_support::log_capture_t capture;
    // Points into the fixture's own folder, where nothing writes a file of this name, so the
    // result does not depend on what the machine holds under /etc.
    options_.LoadFrom(folder_.path() + "/missing");
    // Header() cannot be used, since its second line says that a file was found. The absence of
    // that line is the only sign in the log that the defaults are in force. Compare the unreadable
    // file further down, which does write that line and then a warning.
    EXPECT_EQ(capture.bodies(), line("Loading options.", 0));
    // A retry count that is not 0 by default. The table gives it 100138, so together the two tests
    // show the default as well as the change by the file.
    EXPECT_EQ(options_.GetPosixFileRetryCountOnErrorRestartSys(), 1u);
    EXPECT_TRUE(options_.GetEnableTrafficControl());
    EXPECT_EQ(options_.GetMiniDumpModeType(), "Normal");
    // In MiB: 15728640 is 15 times 1024 times 1024, that is 15 TiB. The limit can be given as
    // StgOversizeGbLimit too, but it is stored and returned in MiB only, so a value in GiB is
    // multiplied by 1024 on its way in.
    EXPECT_EQ(options_.GetStgOversizeMbLimit(), 15728640);
    // The largest value of uint32_t. Code that multiplies this number of megabytes into bytes has
    // to do so in 64 bits; in 32 bits the product would wrap.
    EXPECT_EQ(options_.GetIRReadCachePerDiskMB(), 4294967295u);
    // 31504464000 seconds are 364635 days and do not fit 32 bits, hence the ull suffix and a
    // 64-bit option. Narrowing the field would change the default itself, not only large values
    // from a file.
    EXPECT_EQ(options_.GetMaxLongTermImmutabilitySec(), 31504464000ull);
    // 1879048192 is 1792 MiB and at the same time the upper end of what the option accepts:
    // RowsWithRules shows 1879048193 refused and replaced by this very number. Default and upper
    // limit have to be changed together, or the fallback could be a value the check itself would
    // refuse.
    EXPECT_EQ(options_.GetCloudStgCompressionSplitThreshold(), 1879048192u);
    // Negative by default, so the option must stay signed. The table sets it to -7, another
    // negative number, and gets it back unchanged.
    EXPECT_EQ(options_.GetPosixSocketConnectionTimeoutSec(), -1);
    // The option is given in seconds but the getter answers in milliseconds: the default of 300000
    // stands for 300 seconds, and 1031 in the table comes back as 1031000. The name of the getter,
    // not that of the key, tells the unit.
    EXPECT_EQ(options_.GetRepoBusyTimeoutMs(), 300000);
    // The key counts KiB and the getter bytes. 524288 bytes are 512 KiB; the table writes 64 and
    // expects 65536. A caller that multiplied by 1024 again would ask for a buffer a thousand
    // times too large.
    EXPECT_EQ(options_.GetSharedMemBufferSize(), 524288u);
    // Again a change of unit: the key ReFSFileGrowthSizeMB counts MiB, the getter bytes, here 64
    // shifted left by 20. The ull suffix makes the shift on a 64-bit number, as the expected value
    // has the width of the option.
    EXPECT_EQ(options_.GetReFSFileGrowthSize(), 64ull << 20);
    // Given as a percentage and returned as a ratio, so 0.45 corresponds to 45. 0.45 has no exact
    // binary form, and EXPECT_DOUBLE_EQ allows the last few units of rounding, where EXPECT_EQ
    // would make the test depend on how the division is written.
    EXPECT_DOUBLE_EQ(options_.GetThrottlingAsyncSyncRatio(), 0.45);
    // Unset is a state of its own, not 0. The table row that writes 0 expects a filled optional,
    // so a caller can tell a deliberate zero from a missing option.
    EXPECT_FALSE(options_.GetWaitForSequenceReaderCreationSec().has_value());
    EXPECT_FALSE(options_.IsDataMoverLegacyIOMode());
    // Empty when the option is absent, and it has to be: a list made from text can contain 0 or
    // 0xFFFFFFFF for items that are no numbers, so neither of those values could serve as the sign
    // that nothing was given.
    EXPECT_TRUE(options_.GetFbReparseTagSyncAsReparse().empty());
    EXPECT_TRUE(options_.GetAsyncReadAdditionalFileSystems().empty());
    // The password starts empty, which is also what the tests of an ignored or unreadable file
    // look for. They can rely on it only because this default is fixed here.
    EXPECT_TRUE(options_.GetObjectStorageTlsRevocationCheckProxyPassword().empty());
    // This option and the one checked next have no row in the table of the full load. Their
    // defaults are pinned here, and SetOptionAppliesOneOptionByName shows them changed, to 48 and
    // 12. Both count hours, as the log text of the first and the name of the second say.
    EXPECT_EQ(options_.GetNetworkIdleTimeout(), 24);
    // 168 hours are seven days. It is unsigned, unlike the idle timeout above, hence the u suffix,
    // which keeps the comparison free of mixed signs.
    EXPECT_EQ(options_.GetObjectStorageTlsRevocationCrlLiveHours(), 168u);
    EXPECT_EQ(options_.GetAzureUserAgent(), "APN/1.0 Kavor/1.0 Backup/1.0");
    // Compared with the other getter and not with a second literal: the defaults of the two have
    // to stay equal, whatever the text is. They are still separate options, as the table gives
    // them different values.
    EXPECT_EQ(options_.GetAmazonUserAgent(), options_.GetAzureUserAgent());
    EXPECT_EQ(options_.GetGoogleUserAgent(), "Kavor/1.0 (GPN:Kavor)");
    // A static call that needs no record. It pins the place of the real file, which no test here
    // loads: they pass paths of their own to LoadFrom, so a configuration present on the machine
    // does not change their outcome.
    EXPECT_EQ(CAgentOptions::GetConfigPath(), "/etc/KavorAgentConfig");
}

// Covers the options whose stored value is not simply the text of the file: lower limits, accepted
// ranges, a second key for the same value, lists, the checks of the packet pool, an option without
// effect, and the matching of keys. Each case is a file of one or two lines loaded into a new
// record. Where a value is refused, the load goes on with the default and says so in a warning; it
// does not throw.
TEST_F(AgentOptionsFile, RowsWithRules) {
    struct Case {
        // Without the final newline, which the loop adds. A case may hold two lines:
        // "StgOversizeGbLimit = 2" alone logs its own line and gives 2048 MiB, but with
        // "StgOversizeMbLimit = 100" after it only the Mb line is logged and the getter gives 100.
        // The trace prints this text, so a failing case names its input.
        const char* content;
        // Shows what the file said, not what took effect. MaxUploadStopTimeoutMs = 5000 is logged
        // as 5000 while the getter gives its lower limit of 10000; 10001 passes unchanged.
        // EndpointResolvePreference = 3 is logged as 3 and falls back to 0. These corrections are
        // silent, whereas a refused split threshold or pool limit adds a warning line after the
        // first one.
        std::string log;  // after the header
        // A std::function, not a function pointer as in Row, because a case may leave it empty.
        // For refused pool limits the expected text is "", the default, for which
        // ReadPacketPoolLimits gives no classes. The whole option falls back, not just the bad
        // item: in "4096:32,oops" the first item is fine, yet it is dropped as well.
        std::function<void(const CAgentOptions&)> check;
    } cases[] = {
        {"MaxUploadStopTimeoutMs = 5000", line("MAX UPLOAD TIMEOUT (ms): 5000"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxUploadStopTimeoutMs(), 10000); }},
        {"MaxUploadStopTimeoutMs = -1", line("MAX UPLOAD TIMEOUT (ms): -1"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxUploadStopTimeoutMs(), 10000); }},
        {"MaxUploadStopTimeoutMs = 10001", line("MAX UPLOAD TIMEOUT (ms): 10001"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxUploadStopTimeoutMs(), 10001); }},
        {"SrvSessionConnAwaitTimeoutMs = 1000", line("SERVER SESSIONS AWAIT TIMEOUT (ms): 1000"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetSrvSessionConnAwaitTimeoutMs(), 600000); }},
        {"StgOversizeGbLimit = 2", line("Non-default option 'StgOversizeGbLimit': 2"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgOversizeMbLimit(), 2048); }},
        {"StgOversizeGbLimit = 2\nStgOversizeMbLimit = 100",
         line("Non-default option 'StgOversizeMbLimit': 100"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgOversizeMbLimit(), 100); }},
        {"FbReparseTagSyncAsReparse = 0x80000017,5,,0X10,abc",
         line("Non-default option 'FbReparseTagSyncAsReparse': 0x80000017,5,,0X10,abc"),
         [](const CAgentOptions& o) {
             // The items 0x80000017, 5 and 0X10 give their values, the last with a capital X and
             // in hexadecimal, so 16. The empty item between two commas and the text "abc" are not
             // skipped and raise no error: between them they add 0 and 0xFFFFFFFF. A list with a
             // typing mistake therefore holds more entries than were meant, and the log shows only
             // the text as written.
             EXPECT_EQ(o.GetFbReparseTagSyncAsReparse(),
                       (std::set<uint32_t>{0, 5, 16, 0x80000017u, 0xFFFFFFFFu}));
             // The two reparse lists have similar keys and the same format. Setting the one must
             // leave the other empty, which a field shared or mixed up between the two rows of the
             // load would break.
             EXPECT_TRUE(o.GetFbReparseTagSyncAsTarget().empty());
         }},
        {"AsyncReadAdditionalFileSystems = 0x6969,4096",
         line("Non-default option 'AsyncReadAdditionalFileSystems': 0x6969,4096"),
         [](const CAgentOptions& o) {
             // A comma does not divide this list. Reading takes 0x6969, stops at the comma and
             // drops the rest without a warning, so the second number is lost although the log
             // quotes the full text. With a blank in place of the comma both numbers would be
             // stored, as the row in the table shows.
             EXPECT_EQ(o.GetAsyncReadAdditionalFileSystems(), std::vector<int64_t>{0x6969});
         }},
        {"EndpointResolvePreference = 3", line("IP resolving preference: 3"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetEndpointResolvePreference(), 0); }},
        {"CloudStgCompressionSplitThreshold = 100",
         line("Non-default option 'CloudStgCompressionSplitThreshold': 100") +
             warning("Invalid registry option value CloudStgCompressionSplitThreshold: 100. Default value "
                     "will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgCompressionSplitThreshold(), 1879048192u); }},
        {"CloudStgCompressionSplitThreshold = 1879048193",
         line("Non-default option 'CloudStgCompressionSplitThreshold': 1879048193") +
             warning(
                 "Invalid registry option value CloudStgCompressionSplitThreshold: 1879048193. Default value "
                 "will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgCompressionSplitThreshold(), 1879048192u); }},
        {"CloudStgCompressionSplitThreshold = 256",
         line("Non-default option 'CloudStgCompressionSplitThreshold': 256"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetCloudStgCompressionSplitThreshold(), 256u); }},
        // The packet pool of one size class keeps at most 256 MiB: 58254 buffers of 4608 bytes.
        {"AgentPacketPoolLimits = 4352:3213862400",
         line("Non-default option 'AgentPacketPoolLimits': 4352:3213862400") +
             warning("Invalid registry option value AgentPacketPoolLimits: 4352:3213862400. The packet pool "
                     "class of 4608 bytes may keep at most 58254 buffers (268435456 bytes); 3213862400 "
                     "asked. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:32,1048576:256",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32,1048576:256") +
             warning("Invalid registry option value AgentPacketPoolLimits: 4096:32,1048576:256. The packet "
                     "pool class of 1048832 bytes may keep at most 255 buffers (268435456 bytes); 256 asked. "
                     "Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        // A class of count 0 keeps no buffer but still hands out one of its size per packet: it is
        // refused, as a class whose one buffer passes the bound is.
        {"AgentPacketPoolLimits = 1073741824:0",
         line("Non-default option 'AgentPacketPoolLimits': 1073741824:0") +
             warning("Invalid registry option value AgentPacketPoolLimits: 1073741824:0. The packet pool "
                     "class of 1073742080 bytes passes the 268435456 bytes that one packet may take. "
                     "Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 0:0",
         line("Non-default option 'AgentPacketPoolLimits': 0:0") +
             warning("Invalid registry option value AgentPacketPoolLimits: 0:0. The packet pool class of "
                     "256 bytes keeps no buffer; its count must be 1 or more. Default value will be "
                     "used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:32,4096:0",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32,4096:0") +
             warning("Invalid registry option value AgentPacketPoolLimits: 4096:32,4096:0. The packet pool "
                     "class of 4352 bytes keeps no buffer; its count must be 1 or more. Default value "
                     "will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:0",
         line("Non-default option 'AgentPacketPoolLimits': 4096:0") +
             warning("Invalid registry option value AgentPacketPoolLimits: 4096:0. The packet pool class of "
                     "4352 bytes keeps no buffer; its count must be 1 or more. Default value will be "
                     "used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        // One buffer of the largest class the bound allows.
        {"AgentPacketPoolLimits = 268435200:1",
         line("Non-default option 'AgentPacketPoolLimits': 268435200:1"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), "268435200:1"); }},
        // An item the pools cannot read would fail every channel: refused at load as well.
        {"AgentPacketPoolLimits = 4096:32,oops",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32,oops") +
             warning(
                 "Invalid registry option value AgentPacketPoolLimits: 4096:32,oops. Cannot convert string "
                 "value to unsigned integer. Given string: [oops]. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:32,8192",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32,8192") +
             warning(
                 "Invalid registry option value AgentPacketPoolLimits: 4096:32,8192. Cannot convert string "
                 "value to unsigned integer. Given string: []. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        // A number is read whole, digits only: no item is read only as far as its digits go.
        {"AgentPacketPoolLimits = 4096:32;8192:64",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32;8192:64") +
             warning(
                 "Invalid registry option value AgentPacketPoolLimits: 4096:32;8192:64. Cannot convert "
                 "string value to unsigned integer. Given string: [32;8192:64]. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 0x40:8",
         line("Non-default option 'AgentPacketPoolLimits': 0x40:8") +
             warning(
                 "Invalid registry option value AgentPacketPoolLimits: 0x40:8. Cannot convert string value "
                 "to unsigned integer. Given string: [0x40]. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:32k",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32k") +
             warning("Invalid registry option value AgentPacketPoolLimits: 4096:32k. Cannot convert string "
                     "value to unsigned integer. Given string: [32k]. Default value will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        // All classes of one option keep at most 256 MiB together, each within its own bound.
        {"AgentPacketPoolLimits = 1048576:255,524288:255",
         line("Non-default option 'AgentPacketPoolLimits': 1048576:255,524288:255") +
             warning(
                 "Invalid registry option value AgentPacketPoolLimits: 1048576:255,524288:255. The packet "
                 "pool classes may keep at most 268435456 bytes together; 401210880 asked. Default value "
                 "will be used."),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), ""); }},
        {"AgentPacketPoolLimits = 4096:32,1048576:255",
         line("Non-default option 'AgentPacketPoolLimits': 4096:32,1048576:255"),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetAgentPacketPoolLimits(), "4096:32,1048576:255"); }},
        {"StgAsyncRead = no",
         line("Non-default option 'StgAsyncRead': 0") +
             line("Unsupported option will not take any effect: 'StgAsyncRead'"),
         nullptr},
        // Display names are no keys; keys are compared without case.
        {"COLLECT RESTORE STAT = 1", "",
         [](const CAgentOptions& o) { EXPECT_FALSE(o.GetCollectRestoreStat()); }},
        {"collectrestorestat = yes", line("COLLECT RESTORE STAT: 1"),
         [](const CAgentOptions& o) { EXPECT_TRUE(o.GetCollectRestoreStat()); }},
    };
    // The expected numbers of the pool cases follow from CheckPacketPoolClass. Size 4352 plus 256
    // is a class of 4608 bytes, and 268435456 / 4608 rounds down to 58254 buffers. Size 1048576
    // makes a class of 1048832 bytes: 255 buffers take 267452160 bytes and pass, 256 would take
    // 268500992 and do not. Size 268435200 plus 256 is exactly the bound, so one buffer of it is
    // accepted.
    for (const Case& c : cases) {
        // Many cases use the same key, so the trace carries the whole line of the file and not
        // just the name of the option.
        SCOPED_TRACE(c.content);
        // A new record for each case. With a shared one, a refused pool text could seem to fall
        // back to "" or keep an older accepted text depending on the order of the cases, and the
        // tests of untouched options would mean nothing.
        FreshOptions options;
        // The sum of the classes is tested after the classes themselves. In
        // "1048576:255,524288:255" each class is within its bound, with 267452160 and 133758720
        // bytes, but together they ask for 401210880, which the warning quotes.
        // "4096:32,1048576:255" adds only 139264 bytes to the larger class and passes with
        // 267591424. The header comes first in every expected log because the file exists in each
        // case.
        EXPECT_EQ(Load(options, std::string(c.content) + "\n"), Header() + c.log);
        // StgAsyncRead comes with no check: it is still recognised and logged, followed by the
        // line that it has no effect, and the log is all there is to test. Calling an empty
        // std::function would throw std::bad_function_call.
        if (c.check) {
            // For the pool this shows the fallback, while the log compared above shows the reason.
            // "8192" has no colon, so its count is the empty text and the message quotes [].
            // "4096:32;8192:64" is divided at the first colon, so the count is "32;8192:64" and is
            // quoted whole. "4096:32,4096:0" fails on its count of 0, as the later item replaces
            // the earlier one.
            c.check(options);
        }
    }
}

// The password is taken only from a file that is owned by root and closed to group and others.
// First the modes that must be refused, then, for root alone, the same content with mode 0600.
// Refusal concerns this one option: the file is still found and read, and the outcome is a
// warning, not a failed load.
TEST_F(AgentOptionsFile, SecretComesOnlyFromAFileOthersCannotRead) {
    // Only the one option, so the expected log is the header plus exactly one line. The blank
    // inside the password matters for the last check, which expects it back unchanged.
    const std::string content = "ObjectStorageTlsRevocationCheckProxyPassword = pa55 w0rd\n";
    // 0644 lets group and others read, 0640 only the group, 0604 only others. The two single cases
    // are needed: a test of the mode that looked at one of the two bits alone would still refuse
    // 0644 and pass by accident.
    for (const mode_t mode : {0644, 0640, 0604}) {
        // mode_t is a plain integer, so the trace prints it in decimal: 420 stands for 0644, 416
        // for 0640 and 388 for 0604.
        SCOPED_TRACE(mode);
        // The warning names both conditions, owner and mode, whichever of them failed. That is why
        // this part runs for any user: a file of an ordinary user is refused with the same text as
        // a file of root that others can read. It quotes the option name and the path but not the
        // value.
        EXPECT_EQ(Load(options_, content, mode),
                  Header() + warning("Option 'ObjectStorageTlsRevocationCheckProxyPassword' is ignored: " +
                                     path_ + " must be owned by root and unreadable by group and others."));
        // Checked after each mode on the same record, so a secret that slipped in with one mode
        // would be seen at once and not be hidden by the next load.
        EXPECT_TRUE(options_.GetObjectStorageTlsRevocationCheckProxyPassword().empty());
    }
    // Placed after the loop on purpose. The refusals above have already run and can fail for every
    // user; only the accepted case below needs a file that belongs to root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root owns a file that provides the secret";
    }
    // The same content, path and record as in the loop, with only the mode changed, so the
    // different outcome can come from nothing else. The accepted option is logged by name alone,
    // the form that the row in the table expects too.
    EXPECT_EQ(Load(options_, content, 0600),
              Header() + line("Non-default option 'ObjectStorageTlsRevocationCheckProxyPassword'"));
    // Shows that the option really took effect. The log line does not carry the value, so without
    // this check a load that announced the option but stored nothing would pass.
    EXPECT_EQ(secret_text(options_.GetObjectStorageTlsRevocationCheckProxyPassword()), "pa55 w0rd");
}

// When the file cannot be parsed, the error has to say where the fault is without quoting what
// stands there, since that may be the password. Three ways to fail are tried: bad bytes in the
// value, bad bytes in the key and the value, and a key given twice. In each, the log must be
// useful and free of the secret, and no option may be taken over.
TEST_F(AgentOptionsFile, AFileThatDoesNotReadNeverQuotesTheSecret) {
    // The password in Latin-1 ("\xE4" is no UTF-8), and a password given twice.
    const struct {
        // A std::string here, as the loop passes it straight to Load. The byte is written as \xE4,
        // and the escape ends there only because the next letters, "s" and "y", are no hexadecimal
        // digits; a following letter from a to f would be drawn into it and change the byte.
        std::string content;
        std::string error;
    } cases[] = {
        {"ObjectStorageTlsRevocationCheckProxyPassword = p\xE4sswort\n",
         "Line 1 is not valid UTF-8 (key 'ObjectStorageTlsRevocationCheckProxyPassword')"},
        {"# c\nk\xE4y = p\xE4sswort\n", "Line 2 is not valid UTF-8"},
        {"ObjectStorageTlsRevocationCheckProxyPassword = pa55 w0rd\n"
         "objectstoragetlsrevocationcheckproxypassword = pa55 w0rd\n",
         "Option is duplicated at line 2: 'objectstoragetlsrevocationcheckproxypassword = ***'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // New for each case, so the check for an empty password at the end looks at this file's
        // effect only.
        FreshOptions options;
        // Written with the default mode 0600, so for root the password would be acceptable if the
        // file could be parsed. What keeps it out is then the parse error and not the rule about
        // owner and mode.
        const std::string log = Load(options, c.content);
        // Looks for the tail of the word and not for all of it. A logger might drop, escape or
        // replace the byte that is no UTF-8, and a search for the exact bytes would then miss a
        // leak; the letters after it would survive any such change.
        EXPECT_EQ(log.find("sswort"), std::string::npos) << log;
        // The password of the third case. Both searches run for every case, which costs nothing
        // and avoids a field that says which one applies. On failure the log is printed, as the
        // position alone would tell little.
        EXPECT_EQ(log.find("pa55"), std::string::npos) << log;
        // The file was found, so both header lines are expected, then the warning with the text
        // that CRegistryOptionsReader writes when a load throws. The exception follows on two more
        // lines: the message itself, then the step that failed, marked "--tr:". No option lines
        // come after it, because an unreadable file counts as one without any keys.
        EXPECT_EQ(log, Header() + warning("Unable to read configuration") + "         | >>  |" + c.error +
                           "\n         | >>  |--tr:Failed to parse configuration file\n");
        // Nothing of a broken file is used, not even the lines before the fault: in the third case
        // the first line is well formed and only the second is refused. A load that stored options
        // while still parsing would leave the password set here when run as root.
        EXPECT_TRUE(options.GetObjectStorageTlsRevocationCheckProxyPassword().empty());
    }
}

// The option is stored in days and handed out in milliseconds, with an upper limit of 24 days.
// Three cases are enough: the default, the limit itself, which must pass without a warning, and a
// value above it. The limit is applied when the getter is called, not when the file is loaded, so
// the warning belongs to the call.
TEST(AgentOptions, MtaThreadIdleTimeIsCappedAt24Days) {
    struct Case {
        // As text, since it is pasted into the file. A null pointer means that no file is loaded
        // at all, which is not the same as an empty value in a file.
        const char* days;  // null: the default
        // One day is 86400000 ms. The default of 1209600000 is 14 days and 24 days are 2073600000.
        // The case of 30 days would give 2592000000, which still fits uint32_t, so the lower
        // result shows the limit at work and not an overflow. 25 days, 2160000000, would already
        // pass the largest signed 32-bit number, 2147483647.
        uint32_t ms;
        // What the getter writes, not the load. It is empty for 24, which fixes the limit as
        // inclusive: the warning starts with the first value above it, and it quotes the number
        // from the file and not the one used instead.
        std::string log;
    } cases[] = {
        {nullptr, 1209600000u, ""},
        {"24", 2073600000u, ""},
        {"30", 2073600000u,
         warning("MtaThreadMaxIdleDays cannot be bigger then 24. MtaThreadMaxIdleDays value: 30")},
    };
    // TEST and not TEST_F: the default case must not touch a file, so the fixture with its path
    // and its Load is not used and the folder is made only where it is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days != nullptr ? c.days : "default");
        FreshOptions options;
        // Skipped for the default. The record then never goes through LoadFrom, so the first case
        // checks the value a newly made record has by itself.
        if (c.days != nullptr) {
            // Set through a file, the only way the days change.
            test_support::temp_folder_t folder("kavor agent options");
            const std::string path = folder.path() + "/KavorAgentConfig";
            // The stream is a temporary and is closed at the end of this statement; a named one
            // would still hold the text in its buffer when LoadFrom opens the file. The mode of
            // the file does not matter here, as only the secret depends on it.
            std::ofstream(path) << "MtaThreadMaxIdleDays = " << c.days << "\n";
            // The log of this load is not captured. The folder goes out of scope right after it,
            // before the getter is called: the record holds the days itself and does not go back
            // to the file.
            options.LoadFrom(path);
        }
        // Made after the load, so the header and the line for the option stay out of it. If the
        // limit were moved into the load, this log would be empty for 30 days and the last
        // comparison would fail.
        test_support::log_capture_t capture;
        // Called exactly once per case, because the expected log holds one warning and the getter
        // is what writes it. A second call inside the capture could add another line, so store the
        // result if more checks are needed.
        EXPECT_EQ(options.GetMtaThreadMaxIdleMs(), c.ms);
        // Read after the getter has run, in contrast to the other tests, where the log is complete
        // before any getter is called. In swapped order the warning for 30 days would be missing.
        EXPECT_EQ(capture.bodies(), c.log);
    }
}

// SetOption takes the name and value as text and works without a file. Names are matched without
// regard to case, the call is announced in the log with name and value, most options then write a
// line of their own, and the value must arrive in the record. Unknown names are reported and
// change nothing else. The secret follows its own rule: its value is replaced in the log.
TEST(AgentOptions, SetOptionAppliesOneOptionByName) {
    // Builds the first line of each expected log. The name is given as the caller wrote it, so
    // "s3fipsmode" stays in lower case there, while the line after it uses the spelling of the
    // option. For the secret the case passes "***" or "<empty>" in place of the value.
    const auto defined = [](const std::string& name, const std::string& value) {
        // Depth 0, because SetOption opens no trace of its own as the load does. The second line
        // of each case is built with depth 0 for the same reason.
        return line("Defined non-default option value : option '" + name + "', value '" + value + "'.", 0);
    };
    // The same shape as in RowsWithRules, but the log is complete here: no header is put before
    // it, since no file is involved.
    struct Case {
        // Any mixture of capitals is accepted; two of the cases use lower case throughout. It is
        // also the trace text, and S3FipsMode appears in two spellings, which tells those two
        // cases apart in a report.
        const char* name;
        // Booleans are given as "no", "ON", "true", "0", "off" and "yes", so words in any case and
        // digits are covered. The effect of a text that is no number depends on the option: "abc"
        // gives 0 for S3ConcurrentTaskLimit, while the options in the next test refuse it with an
        // exception.
        const char* value;
        // The second line has no common form. Some options repeat the text as given, so "ON" stays
        // "ON"; VddkGlobalUuidPatch says "enabled" under another name; StgOversizeGbLimit reports
        // the converted number, 3 becoming 3072 MiB; DumpCorruptedTraffic writes no second line.
        // Take the expected text from the option and do not derive it from the name.
        std::string log;
        // Empty for the unknown name, where there is no getter to ask. The captureless lambdas of
        // the other cases convert to it like to a function pointer.
        std::function<void(const CAgentOptions&)> check;
    } cases[] = {
        {"s3fipsmode", "no", defined("s3fipsmode", "no") + line("S3FipsMode: no", 0),
         [](const CAgentOptions& o) { EXPECT_FALSE(o.GetS3FipsMode()); }},
        {"S3FipsMode", "ON", defined("S3FipsMode", "ON") + line("S3FipsMode: ON", 0),
         [](const CAgentOptions& o) { EXPECT_TRUE(o.GetS3FipsMode()); }},
        {"VddkGlobalUuidPatch", "true",
         defined("VddkGlobalUuidPatch", "true") + line("VddkUuidInitPatch: enabled", 0),
         [](const CAgentOptions& o) { EXPECT_TRUE(o.GetVddkGlobalUuidPatch()); }},
        {"VddkVmSearchPatch", "0",
         defined("VddkVmSearchPatch", "0") + line("VDDK VmSearch patch: disabled", 0),
         [](const CAgentOptions& o) { EXPECT_FALSE(o.GetVddkVmSearchPatch()); }},
        {"S3ConcurrentTaskLimit", "abc",
         defined("S3ConcurrentTaskLimit", "abc") + line("S3ConcurrentTaskLimit: abc", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetS3ConcurrentTaskLimit(), 0u); }},
        {"StgOversizeGbLimit", "3",
         defined("StgOversizeGbLimit", "3") + line("Storage oversize limit: '3072' MiB.", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetStgOversizeMbLimit(), 3072); }},
        {"NetworkIdleTimeout", "48",
         defined("NetworkIdleTimeout", "48") + line("Traffic control timeout, hours: '48'.", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetNetworkIdleTimeout(), 48); }},
        {"CollectBackupStat", "off",
         defined("CollectBackupStat", "off") + line("Perflog: collecting backup statistics: enabled.", 0),
         [](const CAgentOptions& o) { EXPECT_FALSE(o.GetCollectBackupStat()); }},
        {"DumpCorruptedTraffic", "yes", defined("DumpCorruptedTraffic", "yes"),
         [](const CAgentOptions& o) { EXPECT_TRUE(o.GetDumpCorruptedTraffic()); }},
        {"MaxQuotaAllocationSize", "5000000000",
         defined("MaxQuotaAllocationSize", "5000000000") + line("MaxQuotaAllocationSize: 5000000000", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetMaxQuotaAllocationSize(), 5000000000ull); }},
        {"ObjectStorageTlsRevocationCrlLiveHours", "12",
         defined("ObjectStorageTlsRevocationCrlLiveHours", "12") +
             line("ObjectStorageTlsRevocationCrlLiveHours: 12", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetObjectStorageTlsRevocationCrlLiveHours(), 12u); }},
        {"ObjectStorageTlsRevocationCheckProxyLogin", "me",
         defined("ObjectStorageTlsRevocationCheckProxyLogin", "me") +
             line("ObjectStorageTlsRevocationCheckProxyLogin: me", 0),
         [](const CAgentOptions& o) { EXPECT_EQ(o.GetObjectStorageTlsRevocationCheckProxyLogin(), "me"); }},
        {"ObjectStorageTlsRevocationCheckProxyPassword", "",
         defined("ObjectStorageTlsRevocationCheckProxyPassword", "<empty>") +
             line("ObjectStorageTlsRevocationCheckProxyPassword: <empty>", 0),
         [](const CAgentOptions& o) {
             // An empty text is allowed for the password and leaves it empty. The log says <empty>
             // and not ***, so one can see that no password was given without learning anything
             // about one that was. For a boolean the same empty text is refused.
             EXPECT_TRUE(o.GetObjectStorageTlsRevocationCheckProxyPassword().empty());
         }},
        {"objectstoragetlsrevocationcheckproxypassword", "pa55",
         defined("objectstoragetlsrevocationcheckproxypassword", "***") +
             line("ObjectStorageTlsRevocationCheckProxyPassword: ***", 0),
         [](const CAgentOptions& o) {
             // Given in lower case, so the masking has to work on the option that was found and
             // not on the spelling of the name. Both log lines must show ***: the general
             // announcement, written for any option, and the option's own line. No file takes
             // part, so the rule about owner and mode does not apply and the case runs for every
             // user.
             EXPECT_EQ(secret_text(o.GetObjectStorageTlsRevocationCheckProxyPassword()), "pa55");
         }},
        {"Foo", "1", defined("Foo", "1") + warning("Unknown agent option: 'Foo'."), nullptr},
    };
    // Each case stands alone: the log of one call and the state after one call. Nothing here tests
    // several options set one after another on the same record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases would pass on a shared record too, but those that expect false or an empty
        // password would then prove less, since the values could be left over from a case before.
        FreshOptions options;
        test_support::log_capture_t capture;
        options.SetOption(c.name, c.value);
        // Compared before the check, and in full, so a masked value in one line cannot hide a
        // plain one in another. For "Foo" the announcement comes first and the warning after it:
        // the name is looked up only once the call has been logged.
        EXPECT_EQ(capture.bodies(), c.log);
        // Only the unknown option has none. That SetOption returned at all is part of its result:
        // an unknown name gives a warning, not an exception, which would have ended this test.
        if (c.check) {
            c.check(options);
        }
    }
}

// A text that the option cannot convert raises exc::runtime_exc_t with the text quoted, and the
// record stays as it was. This differs from a file, where a refused value is logged and the load
// goes on: the caller of SetOption gets the error and has to deal with it. One case each stands
// for signed and unsigned numbers, two for booleans.
TEST(AgentOptions, SetOptionRefusesTextItCannotConvert) {
    struct Case {
        // Options whose conversion is strict. Others take the same text without complaint, so a
        // case added here needs an option that really refuses it; S3ConcurrentTaskLimit, for one,
        // turns "abc" into 0.
        const char* name;
        // The empty text is a case of its own: it counts as no boolean and is refused, and is not
        // read as false or as "keep the old value".
        const char* value;
        // The full message, which names the kind of value expected and shows the text in square
        // brackets; for an empty text that leaves "[]". It does not name the option, so a caller
        // that reports it should add the name. The wording for unsigned numbers is the one
        // ReadPacketPoolItem uses as well.
        const char* error;
    } cases[] = {
        {"RepoBusyTimeoutSec", "abc", "Cannot convert string value to signed integer. Given string: [abc]."},
        {"MaxImmutabilitySec", "abc",
         "Cannot convert string value to unsigned integer. Given string: [abc]."},
        {"S3FipsMode", "maybe", "Cannot convert string value to boolean. Given string: [maybe]."},
        {"S3FipsMode", "", "Cannot convert string value to boolean. Given string: []."},
    };
    for (const Case& c : cases) {
        // Name and value together, as S3FipsMode occurs twice and the name alone would not tell
        // "maybe" from the empty text.
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        FreshOptions options;
        // The call sits in a lambda so that what_of can run it and hand back the message of the
        // exception for the comparison. Naming exc::runtime_exc_t fixes the type as well, which
        // matters to callers that catch just this one. The log written up to that point is not
        // looked at here.
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { options.SetOption(c.name, c.value); }),
                  c.error);
        // All three options are checked after each case, not just the one that was set. This shows
        // that the refused one kept its default and that the failure did not disturb the others.
        // The default is 300 seconds, given in milliseconds.
        EXPECT_EQ(options.GetRepoBusyTimeoutMs(), 300000);
        // 90720000 seconds are 1050 days. If the failed conversion stored its result before
        // raising the error, "abc" would probably leave another number here, so the assignment has
        // to come after the conversion.
        EXPECT_EQ(options.GetMaxImmutabilitySec(), 90720000u);
        // The default is false, so this would not notice a refused text stored as false. It does
        // notice the opposite reading, where any text other than a known word for "no" counts as
        // true.
        EXPECT_FALSE(options.GetS3FipsMode());
    }
}

// ParseList is static and is tested on its own, without a record or a log. It divides at commas
// and reads an item as hexadecimal if it begins with 0x or 0X and as decimal otherwise. It never
// refuses a text: what is no number still ends as some value in the set, and the cases fix which
// values these are so that existing configurations keep their meaning.
TEST(AgentOptions, ParseListReadsHexAndDecimalItems) {
    struct Case {
        // In " 12x,0x, 0x" the first item gives 12, as reading skips the blank and stops at the
        // "x". The second has the prefix but no digits and gives 0xFFFFFFFF. The third starts with
        // a blank, so the prefix is not seen and the decimal reading stops after 0. One blank
        // before an item thus changes its base: " 0x10" would be read in decimal.
        const char* text;
        // A set, so order and repetition in the text are lost: "3,3,1" gives 1 and 3. In
        // "99999999999,-1" the one number is too large for 32 bits and the other negative; both
        // end as 0xFFFFFFFF, which the set holds once. An empty text gives no entry, and the comma
        // at the end of "7," adds none, unlike an empty item in the middle.
        std::set<uint32_t> expected;
    } cases[] = {
        {"", {}},
        {"0x80000017,5,,0X10,abc", {0, 5, 16, 0x80000017u, 0xFFFFFFFFu}},
        {"7,", {7}},
        {" 12x,0x, 0x", {0, 12, 0xFFFFFFFFu}},  // " 0x" has no prefix: a decimal 0
        {"99999999999,-1", {0xFFFFFFFFu}},
        {"3,3,1", {1, 3}},
    };
    // No state is carried from one text to the next, so the cases may be reordered or extended
    // freely.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares whole sets, so an entry too many fails too. That matters here, since the usual
        // effect of a bad item is an additional 0 or 0xFFFFFFFF and not a missing number.
        EXPECT_EQ(CAgentOptions::ParseList(c.text), c.expected);
    }
}

// The only test that changes the record shared by the process; the others use FreshOptions to stay
// away from it. It shows that repeated calls reach one object and that a change made through one
// reference is seen through the next call.
TEST(AgentOptions, InstanceIsOneRecordWithSetter) {
    CAgentOptions& options = CAgentOptions::Instance();
    // Compares addresses, not contents: two separate records with equal values would pass a
    // comparison of their options but not this one.
    EXPECT_EQ(&options, &CAgentOptions::Instance());
    // Remembered and not assumed to be the default, because other code in the same test program
    // may have set the shared record before this test runs.
    const int32_t before = options.GetTerminateAfterPipelineTimeouts();
    options.SetTerminateAfterPipelineTimeouts(3);
    // Reads through a new call to Instance() and not through the reference used for writing, so a
    // function that returned a copy or a second record would be found out.
    EXPECT_EQ(CAgentOptions::Instance().GetTerminateAfterPipelineTimeouts(), 3);
    // Undoes the change, since the record outlives this test and later tests in the process would
    // otherwise see 3. The comparison above uses EXPECT, which does not return on failure, so this
    // line runs even then; with ASSERT a failure would leave the changed value behind.
    options.SetTerminateAfterPipelineTimeouts(before);
}
