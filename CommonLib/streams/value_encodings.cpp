#include "CommonLib/streams/value_encodings.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/zlib_util.h"
#include "CommonLib/text/text_encoding.h"

namespace io {
namespace {

constexpr uint32_t kCompressedFlag = 0x80000000u;
constexpr uint64_t kReadPiece = 1048576;

void write_u32(io_dev_redirector_t& stream, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    write_exact(stream, bytes, sizeof bytes);
}

uint32_t to_u32(const unsigned char* b) {
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

uint32_t read_u32(io_dev_redirector_t& stream) {
    unsigned char bytes[4];
    read_exact(stream, bytes, sizeof bytes);
    return to_u32(bytes);
}

// Reads `size` bytes into `target` (resized to fit) in pieces, so that only what arrived is held;
// a piece that comes short raises the exact-read text with the total received and `size`.
template <typename Target, typename Fail>
void read_pieces(io_dev_redirector_t& stream, Target& target, uint64_t size, Fail fail) {
    uint64_t received = 0;
    while (received < size) {
        const uint64_t piece = std::min(kReadPiece, size - received);
        target.resize(static_cast<size_t>(received + piece));
        const uint64_t got = stream.read(&target[static_cast<size_t>(received)], piece);
        received += std::min(got, piece);
        if (got != piece) {
            fail(received, size);
        }
    }
}

void check_size(uint64_t size, uint64_t max_size) {
    if (size > max_size) {
        throw exc::runtime_exc_t("The blob size (%1 bytes) exceeds the limit of %2 bytes.", size, max_size);
    }
}

}  // namespace

void write_blob(io_dev_redirector_t& stream, const boost::shared_ptr<cnt::array_t<char>>& value) {
    const uint64_t size = value ? value->size() : 0;
    uint32_t word = range_cast<uint32_t>(size);
    const char* stored = value ? value->data() : nullptr;
    uint64_t stored_size = size;
    boost::shared_ptr<cnt::array_t<char>> packed;
    if (size >= kBlobCompressionThreshold) {
        packed = boost::make_shared<cnt::array_t<char>>(static_cast<size_t>(size));
        uint64_t produced = 0;
        CZlibUtil::CompressDeflate(value->data(), size, packed, produced);
        packed->resize(static_cast<size_t>(produced));
        stored = packed->data();
        stored_size = produced;
        word |= kCompressedFlag;
    }
    write_u32(stream, word);
    write_u32(stream, range_cast<uint32_t>(stored_size));
    if (stored_size != 0) {
        write_exact(stream, stored, stored_size);
    }
}

boost::shared_ptr<cnt::array_t<char>> read_blob(io_dev_redirector_t& stream, uint64_t max_size) {
    const uint32_t word = read_u32(stream);
    const uint32_t stored_size = read_u32(stream);
    check_size(stored_size, max_size);
    auto stored = boost::make_shared<cnt::array_t<char>>();
    read_pieces(stream, *stored, stored_size, [](uint64_t received, uint64_t expected) {
        throw exc::runtime_exc_t(
            "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).",
            received, expected);
    });
    if ((word & kCompressedFlag) == 0) {
        return stored;
    }
    const uint64_t length = word & ~kCompressedFlag;
    check_size(length, max_size);
    // The length word is only a hint: the output grows with what inflating really gives, within
    // the limit, so a few bytes claiming 64 MiB reserve no more than they inflate to.
    auto value = boost::make_shared<cnt::array_t<char>>();
    uint64_t produced = 0;
    CZlibUtil::DecompressDeflate(stored->data(), stored->size(), value, produced, max_size);
    value->resize(static_cast<size_t>(produced));
    return value;
}

void write_string(io_dev_redirector_t& stream, const std::string& text) {
    write_blob(stream, boost::make_shared<cnt::array_t<char>>(text.begin(), text.end()));
}

std::string read_string(io_dev_redirector_t& stream, uint64_t max_size) {
    const boost::shared_ptr<cnt::array_t<char>> value = read_blob(stream, max_size);
    return std::string(value->begin(), value->end());
}

void write_utf16_string(io_dev_redirector_t& stream, const std::string& text) {
    std::u16string units;
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(units));
    auto value = boost::make_shared<cnt::array_t<char>>(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        (*value)[2 * i] = static_cast<char>(units[i] & 0xFF);
        (*value)[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    write_blob(stream, value);
}

std::string read_utf16_string(io_dev_redirector_t& stream, uint64_t max_size) {
    const boost::shared_ptr<cnt::array_t<char>> value = read_blob(stream, max_size);
    if (value->size() % 2 != 0) {
        throw exc::runtime_exc_t("Malformed UTF-16 compressed string");
    }
    std::u16string units(value->size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>((*value)[2 * i]) |
                                         (static_cast<unsigned char>((*value)[2 * i + 1]) << 8));
    }
    std::string text;
    util::utf16_to_utf8(units.data(), units.data() + units.size(), text);
    return text;
}

void read_length_prefixed_string(io_dev_redirector_t& stream, std::string& out, uint64_t max_size) {
    const uint32_t length = read_u32(stream);
    if (length > max_size) {
        throw exc::runtime_exc_t("The string size (%1 bytes) exceeds the limit of %2 bytes.", length,
                                 max_size);
    }
    out.clear();
    read_pieces(stream, out, length, [](uint64_t received, uint64_t expected) {
        throw exc::runtime_exc_t(
            "Failed to retrieve string from the IO device: received less bytes (%1) than expected (%2).",
            received, expected);
    });
}

void write_length_prefixed_string(io_dev_redirector_t& stream, const std::string& text) {
    write_u32(stream, range_cast<uint32_t>(text.size()));
    if (!text.empty()) {
        write_exact(stream, text.data(), text.size());
    }
}

void write_length_prefixed_string(io_dev_redirector_t& stream, const guid::guid_t& value) {
    write_length_prefixed_string(stream, value.ToAString());
}

void read_length_prefixed_string(io_dev_redirector_t& stream, guid::guid_t& out) {
    std::string text;
    read_length_prefixed_string(stream, text);
    out = guid::guid_t(text);
}

}  // namespace io
