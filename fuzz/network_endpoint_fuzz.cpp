// Endpoint texts as the central server sends them and the database keeps them: one text is
// refused with the library's error or parsed into a port from 0 to 65535, the one its digits
// say, and its print parses back to the same endpoint; a list prints and parses back to the
// same list where no host holds the list's separator or outer blanks.
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "network/network_endpoint.h"

using io::net::CNetworkEndpoint;

namespace {

// The number the digits after the text's last ":" spell (saturated far above any port), or -1
// where that text is not digits alone.
int64_t written_port(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return -1;
    }
    int64_t value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value > 1000000 ? value : value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const std::string text = in.rest();
    try {
        const CNetworkEndpoint endpoint = CNetworkEndpoint::Parse(text);
        KAVOR_FUZZ_CHECK(endpoint.GetPort() >= 0 && endpoint.GetPort() <= 65535);
        // The port is the one written, never another that a wrap made of it.
        const int64_t written = written_port(text);
        KAVOR_FUZZ_CHECK(written < 0 || written == endpoint.GetPort());
        const CNetworkEndpoint again = CNetworkEndpoint::Parse(endpoint.ToString());
        KAVOR_FUZZ_CHECK(again == endpoint);
        KAVOR_FUZZ_CHECK(again.GetAddress() == endpoint.GetAddress());
    } catch (const exc::exc_base_t&) {
    }
    std::vector<CNetworkEndpoint> list;
    try {
        list = io::net::ParseEndpointList(text);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    for (const CNetworkEndpoint& endpoint : list) {
        KAVOR_FUZZ_CHECK(endpoint.GetPort() >= 0 && endpoint.GetPort() <= 65535);
        const std::string& host = endpoint.GetHost();
        if (host.find(';') != std::string::npos ||
            (!host.empty() && (host.front() == ' ' || host.back() == ' '))) {
            return 0;  // a host the list form cannot carry
        }
    }
    KAVOR_FUZZ_CHECK(io::net::ParseEndpointList(io::net::EndpointsToString(list)) == list);
    return 0;
}
