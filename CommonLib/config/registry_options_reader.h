// CRegistryOptionsReader: the read-only facade over one key = value configuration file
// (lin_etcconfig.h) that callers hold. It loads the file once, at construction; its typed getters
// never throw: a missing file, an unreadable or malformed one, a missing key and a value that does
// not convert all give false, so the caller keeps its default:
//
//   CRegistryOptionsReader reader("/etc/KavorAgentConfig");
//   uint64_t size = 15 * 1024 * 1024;
//   reader.GetUInt64(L"AgentMaxLogSize", size);   // unchanged unless the key is there and converts
//
// Keys are case-insensitive. A malformed file counts as missing for every key (the warning
// "Unable to read configuration" with the reason is logged once). Never reloads: construct a new
// reader for fresh values. Read-only after construction, so one reader may serve several threads.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace lin {
class lin_etcconfig_t;
}  // namespace lin

class CRegistryOptionsReader {
public:
    // Loads `path` (UTF-8). Any standard exception is written as the warning "Unable to read
    // configuration" with the exception on the general section; the reader then stays empty.
    explicit CRegistryOptionsReader(const std::string& path);

    // Whether a file was parsed.
    bool IsLoaded() const { return static_cast<bool>(config_); }

    // True when the key exists and its value converts; the output is written only then. A
    // conversion failure is logged as the error "Unable to retrieve registry option '%1'" (the
    // key in UTF-8) with the exception, and gives false.
    // GetBool: "yes", "true", "on" / "no", "false", "off" in any case, else a number, true when not 0.
    bool GetBool(const std::wstring& key, bool& out) const;
    // The stream reading ("abc" gives 0), range-tested into the getter's type: a value that
    // does not fit ("70000" for GetUInt16, "-1" for GetUInt32) is the logged conversion failure.
    bool GetUInt16(const std::wstring& key, uint16_t& out) const;
    bool GetInt32(const std::wstring& key, int32_t& out) const;
    bool GetUInt32(const std::wstring& key, uint32_t& out) const;
    // strtoull base 10; a value without digits is the logged conversion failure.
    bool GetUInt64(const std::wstring& key, uint64_t& out) const;
    // The value in UTF-8 / as stored.
    bool GetString(const std::wstring& key, std::string& out) const;
    bool GetWString(const std::wstring& key, std::wstring& out) const;

private:
    template <typename F>
    bool get(const std::wstring& key, F convert) const;

    boost::shared_ptr<lin::lin_etcconfig_t> config_;  // empty when missing or unreadable
};
