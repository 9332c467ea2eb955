#include "CommonLib/text/base64.h"

namespace util {

namespace {

const std::string& alphabet() {
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return table;
}

// The alphabet position of a character that passed is_base64_char.
unsigned char value_of(char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned char>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 'a' + 26);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned char>(c - '0' + 52);
    }
    return c == '+' ? 62 : 63;
}

template <typename Out>
class line_writer_t {
public:
    line_writer_t(Out& out, size_t line_length, const std::string& separator)
        : out_(out), line_length_(line_length), separator_(separator) {}

    void put(char c) {
        out_.push_back(static_cast<typename Out::value_type>(c));
        if (line_length_ != 0 && ++column_ == line_length_) {
            for (char s : separator_) {
                out_.push_back(static_cast<typename Out::value_type>(s));
            }
            column_ = 0;
        }
    }

private:
    Out& out_;
    size_t line_length_;
    const std::string& separator_;
    size_t column_ = 0;
};

template <typename Out>
void encode(const char* data, size_t size, Out& out, size_t line_length, const std::string& separator) {
    out.clear();
    if (size == 0) {
        return;
    }
    const size_t chars = (size + 2) / 3 * 4;
    out.reserve(chars + (line_length != 0 ? chars / line_length * separator.size() : 0));
    const std::string& table = alphabet();
    line_writer_t<Out> writer(out, line_length, separator);
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        writer.put(table[in[i] >> 2]);
        writer.put(table[((in[i] & 3) << 4) | (in[i + 1] >> 4)]);
        writer.put(table[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)]);
        writer.put(table[in[i + 2] & 63]);
    }
    const size_t rest = size - i;
    if (rest != 0) {
        const unsigned b0 = in[i];
        const unsigned b1 = rest == 2 ? in[i + 1] : 0;
        writer.put(table[b0 >> 2]);
        writer.put(table[((b0 & 3) << 4) | (b1 >> 4)]);
        if (rest == 2) {
            writer.put(table[(b1 & 15) << 2]);
        } else {
            writer.put('=');
        }
        writer.put('=');
    }
}

template <typename Out>
void decode(const char* data, size_t size, Out& out) {
    using value_t = typename Out::value_type;
    out.clear();
    out.reserve(size);
    unsigned char group[4];
    size_t collected = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (!is_base64_char(c)) {
            break;  // "=" and every stray character end the text
        }
        group[collected++] = value_of(c);
        if (collected == 4) {
            out.push_back(static_cast<value_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<value_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<value_t>(((group[2] & 3) << 6) | group[3]));
            collected = 0;
        }
    }
    if (collected >= 2) {
        out.push_back(static_cast<value_t>((group[0] << 2) | (group[1] >> 4)));
    }
    if (collected == 3) {
        out.push_back(static_cast<value_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
    }
}

}  // namespace

std::string base64_encode(const char* data, size_t size) {
    std::string out;
    encode(data, size, out, 0, std::string());
    return out;
}

std::string base64_encode(const std::vector<char>& data) {
    return base64_encode(data.data(), data.size());
}

std::string base64_encode(const std::string& data) {
    return base64_encode(data.data(), data.size());
}

void base64_encode(const char* data, size_t size, std::string& out, size_t line_length,
                   const std::string& separator) {
    encode(data, size, out, line_length, separator);
}

void base64_encode(const char* data, size_t size, std::vector<char>& out, size_t line_length,
                   const std::string& separator) {
    encode(data, size, out, line_length, separator);
}

void base64_encode(const char* data, size_t size, std::vector<unsigned char>& out, size_t line_length,
                   const std::string& separator) {
    encode(data, size, out, line_length, separator);
}

void base64_encode(const char* data, size_t size, cnt::array_t<char, crypto::sec_allocator_t<char>>& out,
                   size_t line_length, const std::string& separator) {
    encode(data, size, out, line_length, separator);
}

void base64_decode(const std::string& text, std::vector<char>& out) {
    decode(text.data(), text.size(), out);
}

std::string base64_decode(const std::string& text) {
    std::vector<char> bytes;
    decode(text.data(), text.size(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

void base64_decode(const char* data, size_t size, std::vector<unsigned char>& out) {
    decode(data, size, out);
}

void base64_decode(const char* data, size_t size, std::string& out) {
    decode(data, size, out);
}

void base64_decode(const char* data, size_t size, cnt::array_t<char, crypto::sec_allocator_t<char>>& out) {
    decode(data, size, out);
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_base64(const std::string& text) {
    size_t end = text.find_last_not_of('=');
    if (end == std::string::npos) {
        end = text.size();  // nothing but "=": keep them, and they fail the test
    } else {
        ++end;
    }
    for (size_t i = 0; i < end; ++i) {
        if (!is_base64_char(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace util
