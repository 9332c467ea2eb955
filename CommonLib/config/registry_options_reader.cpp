/*
 * Loads one configuration file in the constructor into config_ and answers typed lookups from it.
 * A load that throws logs a warning and leaves config_ empty, after which the getters give false
 * and leave their output alone. Each typed getter hands one lookup as a lambda to get, the single
 * place where the empty state is tested and an exception becomes an error line and false.
 */
#include "CommonLib/config/registry_options_reader.h"

#include <exception>

#include "CommonLib/config/lin_etcconfig.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/text_encoding.h"

CRegistryOptionsReader::CRegistryOptionsReader(const std::string& path) {
    try {
        config_ = lin::lin_etcconfig_t::load(path);
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Unable to read configuration", e);
        config_.reset();
    }
}

template <typename F>
bool CRegistryOptionsReader::get(const std::wstring& key, F convert) const {
    if (!config_) {
        return false;
    }
    try {
        return convert(*config_);
    } catch (const std::exception& e) {
        // The non-throwing conversion of the key matters here: an exception raised inside this
        // handler would leave the getter.
        logging::general_section().error_with_exception("Unable to retrieve registry option '%1'",
                                                        util::wide_to_utf8_nothrow(key), e);
        return false;
    }
}

bool CRegistryOptionsReader::GetBool(const std::wstring& key, bool& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.get_bool(key, out); });
}

bool CRegistryOptionsReader::GetUInt16(const std::wstring& key, uint16_t& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.get_integer(key, out); });
}

bool CRegistryOptionsReader::GetInt32(const std::wstring& key, int32_t& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.get_integer(key, out); });
}

bool CRegistryOptionsReader::GetUInt32(const std::wstring& key, uint32_t& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.get_integer(key, out); });
}

bool CRegistryOptionsReader::GetUInt64(const std::wstring& key, uint64_t& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.get_uint64(key, out); });
}

bool CRegistryOptionsReader::GetString(const std::wstring& key, std::string& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) {
        std::wstring value;
        if (!c.find_value(key, value)) {
            return false;
        }
        // Converted only once the key is found, and assigned last: if wide_to_utf8 throws, out
        // keeps the caller's value and get gives false.
        out = util::wide_to_utf8(value);
        return true;
    });
}

bool CRegistryOptionsReader::GetWString(const std::wstring& key, std::wstring& out) const {
    return get(key, [&](const lin::lin_etcconfig_t& c) { return c.find_value(key, out); });
}
