#include "plugin/config/preferred_network.h"

#include <net/if.h>

#include <string>

#include <gtest/gtest.h>

#include "plugin/config/backup_job_compression.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::ParsePreferredNetwork;
using plug_common::PreferredNetwork;
using plug_common::PreferredNetworkToString;
using test_support::what_of;

TEST(PreferredNetwork, ParsesAndWritesNetworksBack) {
    struct case_t {
        const char* text;
        const char* written;
        uint16_t prefix;
    };
    const case_t cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24", 24}, {"10.1.2.3", "10.1.2.3", 32},
        {"10.1.2.3/32", "10.1.2.3", 32},          {"0.0.0.0/0", "0.0.0.0/0", 0},
        {"10.0.0.0/ 8", "10.0.0.0/8", 8},  // the number may have leading blanks
        {"10.0.0.0/+8", "10.0.0.0/8", 8},         {"2001:db8::/32", "2001:db8::/32", 32},
        {"2001:db8::1", "2001:db8::1", 128},      {"fe80::1%7/64", "fe80::1%7/64", 64},
        {"2001:db8::1%7", "2001:db8::1%7", 128},  // not link-local: the scope is a number
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        const PreferredNetwork network = ParsePreferredNetwork(c.text);
        EXPECT_EQ(network.prefixLength, c.prefix);
        EXPECT_EQ(PreferredNetworkToString(network), c.written);
    }
    // A link-local scope names an interface.
    const unsigned loopback = ::if_nametoindex("lo");
    ASSERT_NE(loopback, 0u);
    const PreferredNetwork scoped = ParsePreferredNetwork("fe80::1%lo/64");
    EXPECT_EQ(scoped.address.to_v6().scope_id(), loopback);
    EXPECT_EQ(PreferredNetworkToString(scoped), "fe80::1%lo/64");
}

TEST(PreferredNetwork, RefusesBadMasksAndLogsWhatItCannotParse) {
    for (const char* text : {"192.168.1.0/33", "::/129", "10.0.0.0/-1"}) {
        SCOPED_TRACE(text);
        test_support::log_capture_t capture;
        EXPECT_EQ(what_of([&] { ParsePreferredNetwork(text); }), "Subnet mask is invalid.");
        EXPECT_EQ(capture.bodies(), "");
    }
    struct case_t {
        const char* text;
        const char* reason;
    };
    const case_t cases[] = {
        {"10.0.0.0/8x", "Unexpected symbols in network prefix."},
        {"10.0.0.0/", "stoi"},
        {"10.0.0.0/99999999999", "stoi"},
        {"10.0.0.0/255.255.255.0", "Unexpected symbols in network prefix."},
        {"10.0.0.256/8", "Invalid network address [10.0.0.256]."},
        {"10.0.0/8", "Invalid network address [10.0.0]."},
        {"fe80::1::2/64", "Invalid network address [fe80::1::2]."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        test_support::log_capture_t capture;
        EXPECT_EQ(what_of([&] { ParsePreferredNetwork(c.text); }), "Failed to parse network address.");
        const std::string log = capture.bodies();
        EXPECT_EQ(log.rfind("plugin_co| ERR |Couldn't parse network string\n", 0), 0u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(PreferredNetwork, ContainsTheAddressesOfItsPrefix) {
    struct case_t {
        const char* network;
        const char* address;
        bool contained;
    };
    const case_t cases[] = {
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.0/23", "192.168.0.1", true},  // host bits of the network are not cleared, nor looked at
        {"10.1.2.3/8", "10.200.0.1", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"0.0.0.0/0", "255.255.255.255", true},
        {"0.0.0.0/0", "::1", false},
        {"::/0", "10.0.0.1", false},
        {"::/0", "::ffff:10.0.0.1", true},
        {"10.0.0.0/8", "::ffff:10.0.0.1", false},  // a mapped address is IPv6
        {"2001:db8::/33", "2001:db8:7fff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        {"fe80::1%7/64", "fe80::2", true},  // scopes are ignored
        {"fe80::1/64", "fe80::2%9", true},
        {"10.0.0.0/8", "not an address", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.network) + " " + c.address);
        EXPECT_EQ(ParsePreferredNetwork(c.network).ContainsAddressText(c.address), c.contained);
    }
    EXPECT_EQ(ParsePreferredNetwork("10.0.0.0/8"), ParsePreferredNetwork("10.1.2.3/8"));
    EXPECT_NE(ParsePreferredNetwork("10.0.0.0/8"), ParsePreferredNetwork("10.0.0.0/16"));
    EXPECT_NE(ParsePreferredNetwork("10.0.0.0/8"), ParsePreferredNetwork("11.0.0.0/8"));
    const PreferredNetwork fresh;
    EXPECT_TRUE(fresh.address.is_v4());
    EXPECT_EQ(PreferredNetworkToString(fresh), "0.0.0.0/0");
}

TEST(BackupJobCompression, ConvertsNamesLevelsAndValues) {
    using namespace plug_common;
    struct case_t {
        const char* text;
        int value;
        const char* name;
    };
    const case_t cases[] = {
        {"NoCompression", 0, "NoCompression"},
        {"rle", 1, "Rle"},
        {"LZ4", 5, "Lz4"},
        {"Zstd3", 6, "Zstd3"},
        {"ZLIBLOW", 6, "Zstd3"},
        {"zstd9", 9, "Zstd9"},
        {"ZlibHigh", 9, "Zstd9"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        const BackupJobCompression::type type = CompressionTypeFromString(c.text);
        EXPECT_EQ(static_cast<int>(type), c.value);
        EXPECT_EQ(CompressionTypeToString(type), c.name);
    }
    EXPECT_EQ(what_of([] { CompressionTypeFromString("Zlib"); }),
              "Unable to convert string [Zlib] to BackupJobCompression::type.");
    EXPECT_EQ(what_of([] { CompressionTypeToString(CompressionTypeFromInt(2)); }),
              "Unable to convert BackupJobCompression::type [2] to string.");

    const std::vector<int> level_values = {0, 1, 5, 6, 9};
    ASSERT_EQ(GetCompressionLevelNames(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    for (size_t i = 0; i < level_values.size(); ++i) {
        EXPECT_EQ(static_cast<int>(CompressionTypeFromLevelString(GetCompressionLevelNames()[i])),
                  level_values[i]);
    }
    EXPECT_EQ(what_of([] { CompressionTypeFromLevelString("5"); }),
              "Unable to convert level string [5] to BackupJobCompression::type.");
    EXPECT_EQ(GetCompressionTypeNames(),
              (std::vector<std::string>{"NoCompression", "Rle", "Lz4", "Zstd3", "Zstd9"}));
}

}  // namespace
