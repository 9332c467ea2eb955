#include "plugin/config/preferred_network.h"

#include <exception>

#include "CommonLib/errors/runtime_exc.h"
#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

namespace {

constexpr uint16_t kIPv4Bits = 32;
constexpr uint16_t kIPv6Bits = 128;

// The address of `text` by the address syntax (Boost.Asio's: IPv6 with its scope first, then
// IPv4); false when it is none.
bool parse_address(const std::string& text, boost::asio::ip::address& address) {
    boost::system::error_code error;
    address = boost::asio::ip::make_address(text.c_str(), error);
    return !error;
}

}  // namespace

bool PreferredNetwork::Contains(const boost::asio::ip::address& other) const {
    if (address.is_v4() != other.is_v4()) {
        return false;
    }
    if (address.is_v4()) {
        const uint32_t difference = address.to_v4().to_uint() ^ other.to_v4().to_uint();
        const uint32_t mask = prefixLength == 0           ? 0u
                              : prefixLength >= kIPv4Bits ? ~0u
                                                          : ~0u << (kIPv4Bits - prefixLength);
        return (difference & mask) == 0;
    }
    const boost::asio::ip::address_v6::bytes_type mine = address.to_v6().to_bytes();
    const boost::asio::ip::address_v6::bytes_type theirs = other.to_v6().to_bytes();
    const size_t bits = std::min<size_t>(prefixLength, kIPv6Bits);
    const size_t whole = bits / 8;
    for (size_t i = 0; i < whole; ++i) {
        if (mine[i] != theirs[i]) {
            return false;
        }
    }
    if (bits % 8 == 0) {
        return true;
    }
    const auto mask = static_cast<uint8_t>(0xFF << (8 - bits % 8));
    return ((mine[whole] ^ theirs[whole]) & mask) == 0;
}

bool PreferredNetwork::ContainsAddressText(const std::string& text) const {
    boost::asio::ip::address other;
    return parse_address(text, other) && Contains(other);
}

bool PreferredNetwork::operator==(const PreferredNetwork& other) const {
    return prefixLength == other.prefixLength && Contains(other.address);
}

PreferredNetwork ParsePreferredNetwork(const std::string& text) {
    PreferredNetwork network;
    try {
        const size_t slash = text.find('/');
        const std::string address_text = text.substr(0, slash);
        if (!parse_address(address_text, network.address)) {
            throw exc::runtime_exc_t("Invalid network address [%1].", address_text);
        }
        if (slash == std::string::npos) {
            network.prefixLength = network.address.is_v4() ? kIPv4Bits : kIPv6Bits;
        } else {
            const std::string prefix = text.substr(slash + 1);
            size_t used = 0;
            const int length = std::stoi(prefix, &used, 10);
            if (used != prefix.size()) {
                throw exc::runtime_exc_t("Unexpected symbols in network prefix.");
            }
            network.prefixLength = static_cast<uint16_t>(length);
        }
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Couldn't parse network string", e);
        throw exc::runtime_exc_t("Failed to parse network address.");
    }
    if (network.prefixLength > (network.address.is_v4() ? kIPv4Bits : kIPv6Bits)) {
        throw exc::runtime_exc_t("Subnet mask is invalid.");
    }
    return network;
}

std::string PreferredNetworkToString(const PreferredNetwork& network) {
    const std::string address = network.address.to_string();
    const uint16_t whole = network.address.is_v4() ? kIPv4Bits : kIPv6Bits;
    return network.prefixLength == whole ? address : address + "/" + std::to_string(network.prefixLength);
}

}  // namespace plug_common
