// CAgentOptions: the process-wide record of the common library's tuning options, read at the
// point of use through Instance and one getter, never cached by the caller:
//
//   const uint32_t limit = CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys();
//
// The record holds the compiled-in defaults; no program of the system loads it from its file
// (GetConfigPath), so every option keeps its default. So far it carries the options of the POSIX
// file layer and the buffer reader's limit.
//
// Thread-safety: created once on first use under the language's one-time initialisation; the
// getters are plain reads without lock or allocation and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

class CAgentOptions {
public:
    CAgentOptions(const CAgentOptions&) = delete;
    CAgentOptions& operator=(const CAgentOptions&) = delete;

    // The process-wide record, constructed with the defaults by the first call.
    static CAgentOptions& Instance();
    // "/etc/KavorAgentConfig".
    static std::string GetConfigPath();

    // How often a failed POSIX file write is retried after EIO (default 0).
    uint32_t GetPosixFileWriteRetryCount() const { return posix_file_write_retry_count_; }
    // How often a file system call failing with errno 512 on NFS is repeated (default 1).
    uint32_t GetPosixFileRetryCountOnErrorRestartSys() const {
        return posix_file_retry_count_on_restart_sys_;
    }
    // The largest string or binary length a buffer reader accepts, in bytes (default
    // 524288000, 500 MiB).
    uint32_t GetBufReaderMaxDataSize() const { return buf_reader_max_data_size_; }

private:
    CAgentOptions() = default;

    uint32_t posix_file_write_retry_count_ = 0;
    uint32_t posix_file_retry_count_on_restart_sys_ = 1;
    uint32_t buf_reader_max_data_size_ = 524288000;
};
