// COptionsWriter: queued updates of one key = value configuration file (lin_etcconfig.h),
// merged into the file by Save while every other line stays as it was:
//
//   COptionsWriter writer(config_path);
//   writer.SetInt32(L"MaxLogCount", 7);
//   writer.Save();   // "maxlogcount=5" becomes "MaxLogCount = 7"; comments and other lines kept
//
// Keys are matched as the reader matches them (lower-cased); setting a key queued under another
// spelling replaces its value and keeps the first spelling. The writer splits the file into
// lines and keys exactly as the reader does, and checks before writing that the reader reads
// the new content back with every queued value. A key or value that would break the file is
// refused at once by the setter (exc::runtime_exc_t), so that neither another setting can be
// injected through a value nor a line be written that makes the reader drop the whole file:
//   - an empty key;
//   - a key or value holding CR, LF or a zero byte, or that is not valid UTF-8;
//   - a key or value beginning or ending with a blank or a tab (the reader trims both, so such
//     a value would read back as another one);
//   - a key holding "=" or beginning with "#";
//   - an entry whose line ("key = value") would exceed the reader's 2046 bytes.
// The messages name the key where it is printable and never show the value.
//
// Save never rewrites the file in place: the new content goes to a temporary file in the same
// folder (created exclusively with mode 0600), which takes the old file's owner and permission
// bits (0600 when there was no file), is synced and renamed over the old file, so that a crash
// leaves either the old or the new configuration, never a mix. A path that is a symbolic link is
// resolved, so the link stays and its target is replaced.
//
// No lock: a writer is used by one thread at a time; concurrent writers of one file (other
// processes included) are not coordinated, the last rename wins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class COptionsWriter {
public:
    // Nothing is read or written here. The wide form converts the path to UTF-8.
    explicit COptionsWriter(const std::string& path);
    explicit COptionsWriter(const std::wstring& path);
    COptionsWriter(const COptionsWriter&) = delete;
    COptionsWriter& operator=(const COptionsWriter&) = delete;
    // Entries still queued are dropped with the warning "Options writer has %1 unsaved options.".
    ~COptionsWriter();

    // Queue the value's text under the key (stored in UTF-8): decimal for the numbers ("-" for
    // negatives), "yes" / "no" for booleans, the text as given for strings. Refused keys and
    // values raise exc::runtime_exc_t and queue nothing.
    void SetInt32(const std::wstring& key, int32_t value);
    void SetUInt32(const std::wstring& key, uint32_t value);
    void SetInt64(const std::wstring& key, int64_t value);
    void SetUInt64(const std::wstring& key, uint64_t value);
    void SetBool(const std::wstring& key, bool value);
    void SetString(const std::wstring& key, const std::string& value);
    void SetWString(const std::wstring& key, const std::wstring& value);

    // Merges the queue into the file (created when missing) and empties the queue. A line that
    // the reader takes for a queued key becomes "<queued key> = <value>\n" (only the first such
    // line); the other lines are copied byte for byte, a "\n" added at the end where missing;
    // entries not found are appended in key order. Content the reader would not read back with
    // every queued value (a file it cannot read already, for one) is not written: exc::exc_base_t
    // with the trace "Unable to save the configuration file [%1]: it would not read back as
    // written.". Other failures are
    // exceptions of the file layer (posix::errno_exc_t naming the file, or the file-access
    // check's refusal); after a failure the file is unchanged, no temporary file is left and the
    // queue is kept whole, so Save may be called again.
    void Save();

    size_t GetQueuedCount() const { return queue_.size(); }
    const std::string& GetPath() const { return path_; }

private:
    // The key as the reader looks it up -> (the first spelling queued, the value).
    using queue_t = std::map<std::wstring, std::pair<std::string, std::string>>;

    void Queue(const std::wstring& key, const std::string& value);

    std::string path_;
    queue_t queue_;
};
