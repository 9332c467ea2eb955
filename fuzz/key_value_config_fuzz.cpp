// Key = value configuration files as they lie on disk, and the writer that saves a setting
// into them. Input: the first line "key=value" to save (the key up to the first "="), then the
// file's content. Whatever Save writes, the reader reads back with the saved value and every
// other setting it read before; a Save that refuses leaves the file as it was.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "CommonLib/config/lin_etcconfig.h"
#include "CommonLib/config/options_writer.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/text_encoding.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    KAVOR_FUZZ_CHECK(out.good());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const std::string entry = in.line();
    const std::string content = in.rest();
    const size_t eq = entry.find('=');
    const std::string key = entry.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);

    // The reader of a file and of its content agree.
    boost::shared_ptr<lin::lin_etcconfig_t> parsed;
    try {
        parsed = lin::lin_etcconfig_t::parse(content);
    } catch (const exc::exc_base_t&) {
    }

    const std::string path = fuzz_support::temp_folder() + "/config";
    write_file(path, content);
    boost::shared_ptr<lin::lin_etcconfig_t> before;
    try {
        before = lin::lin_etcconfig_t::load(path);
        KAVOR_FUZZ_CHECK(before && parsed && before->values() == parsed->values());
    } catch (const exc::exc_base_t&) {
        KAVOR_FUZZ_CHECK(!parsed);
    }

    std::wstring wide_key;
    try {
        wide_key = util::utf8_to_wide(key);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    COptionsWriter writer(path);
    try {
        writer.SetString(wide_key, value);
    } catch (const exc::exc_base_t&) {
        return 0;  // a key or value that would break the file
    }
    try {
        writer.Save();
    } catch (const exc::exc_base_t&) {
        KAVOR_FUZZ_CHECK(read_file(path) == content);
        KAVOR_FUZZ_CHECK(writer.GetQueuedCount() == 1);
        return 0;
    }
    const boost::shared_ptr<lin::lin_etcconfig_t> after = lin::lin_etcconfig_t::load(path);
    KAVOR_FUZZ_CHECK(after);
    std::wstring read;
    KAVOR_FUZZ_CHECK(after->find_value(wide_key, read));
    KAVOR_FUZZ_CHECK(util::wide_to_utf8(read) == value);
    if (before) {
        std::map<std::wstring, std::wstring> expected = before->values();
        expected[lin::lin_etcconfig_t::normalize_key(wide_key)] = read;
        KAVOR_FUZZ_CHECK(after->values() == expected);
    }
    return 0;
}
