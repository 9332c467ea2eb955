// What the service configuration makes of a value in its file: a number is read from its whole
// text within its setting's range, a boolean from its words or a whole number; anything else
// keeps the setting's default and is named in one warning of the settings dump.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Shared by the tests of single values: each writes a small settings file, loads it and looks at
// both the getters and the text of the dump.
class ServiceConfigValueTest : public ::testing::Test {
protected:
    // The settings dump of a configuration loaded from `text`.
    std::string dump_of(const std::string& text, CServiceConfig& config) {
        const std::string path = folder_.path() + "/KavorTpxConfig";
        test_support::write_file(path, text);
        // The object is the caller's, so after the call the caller can compare its getters with
        // the returned dump. The file is rewritten on each call, so a caller that loops passes a
        // new object each time.
        config.Load(path);
        // Capturing starts only after Load, so a warning found in the result was written by Dump:
        // the configuration has to keep its refused values from the load until then.
        test_support::log_capture_t capture;
        config.Dump();
        return capture.bodies();
    }

    test_support::temp_folder_t folder_{"kavor config values"};
};

// One number or boolean key: its default as the dump shows it, what the warning says it takes,
// and its current value as text.
struct key_t {
    // Spelled as in the settings file; the warning names the setting by this same text.
    const char* key;
    // Compared with the getter's value as text and also with the value the warning says is used,
    // so it must be written exactly as std::to_string or the boolean's lambda gives it.
    const char* used;
    // Must match the wording of the warning letter for letter, between "is not " and the colon.
    const char* takes;
    std::function<std::string(const CServiceConfig&)> value;
};

// Wraps a getter in a function that returns text, so that getters of different number types fit in
// one table. Being a template, it passes the getter's own type to std::to_string, and the 64-bit
// log size is not narrowed on the way.
template <typename Getter>
std::function<std::string(const CServiceConfig&)> number(Getter getter) {
    return [getter](const CServiceConfig& c) { return std::to_string((c.*getter)()); };
}

// The two ranges differ only in whether 0 is taken: a key with the first text accepts 0, a key
// with the second falls back to its default.
const char* const kInt32 = "a whole number from 0 to 2147483647";
const char* const kPositive = "a whole number from 1 to 2147483647";

// The table is built on the first call and lives until the program ends, so a test may keep a
// pointer to one of its rows. A new number or boolean setting needs a row here to be covered by
// the loop over bad values.
const std::vector<key_t>& number_and_boolean_keys() {
    static const std::vector<key_t> keys = {
        {"FipsMode", "true", "yes, true, on, no, false, off or a whole number",
         [](const CServiceConfig& c) { return std::string(c.GetFipsModeEnabled() ? "true" : "false"); }},
        {"ServicePort", "6960", "a whole number from 1 to 65535", number(&CServiceConfig::GetServicePort)},
        {"MaxLogCount", "10", "a whole number from 0 to 1000", number(&CServiceConfig::GetMaxLogCount)},
        {"MaxLogSize", "15728640", "a whole number from 0 to 18446744073709551615",
         number(&CServiceConfig::GetMaxLogSize)},
        {"MaxRestartCount", "0", kInt32, number(&CServiceConfig::GetMaxRestartCount)},
        {"RestartTimeoutSec", "0", "a whole number from 0 to 2147483",
         number(&CServiceConfig::GetRestartTimeoutSec)},
        {"RestartCountResetTimeoutSec", "0", kInt32, number(&CServiceConfig::GetRestartCountResetTimeoutSec)},
        {"DefaultSnapshotsRetentionCount", "3", "a whole number from -2147483648 to 2147483647",
         number(&CServiceConfig::GetDefaultSnapshotsRetentionCount)},
        {"SessionStartTimeoutSec", "60", kPositive, number(&CServiceConfig::GetSessionStartTimeoutSec)},
        {"MaxPendingSessionCount", "256", kPositive, number(&CServiceConfig::GetMaxPendingSessionCount)},
        {"MaxPendingSessionCountPerAddress", "32", kPositive,
         number(&CServiceConfig::GetMaxPendingSessionCountPerAddress)},
        {"DatabaseBusyTimeoutMs", "10000", "a whole number from 1 to 600000",
         number(&CServiceConfig::GetDatabaseBusyTimeoutMs)},
        {"MaxCommandFrameMemoryMiB", "1024", kPositive, number(&CServiceConfig::GetMaxCommandFrameMemoryMiB)},
    };
    return keys;
}

// Each key is tried with each value, 13 by 13, so a value belongs in this list only if no key at
// all accepts it; -1, for example, is a valid retention count and is tested per key further down.
TEST_F(ServiceConfigValueTest, AValueThatDoesNotReadKeepsTheDefaultAndIsNamedInOneWarning) {
    // A text, trailing letters, a negative, one past the range (or the type), a fraction, blanks
    // inside, a sign the reading does not take. Where a key takes the value it is a row below.
    const char* const values[] = {"all",
                                  "six",
                                  "enabled",
                                  "2m",
                                  "10s",
                                  "20MB",
                                  "1e3",
                                  "0x10",
                                  "+5",
                                  "1 0",
                                  "2.5",
                                  "",
                                  "99999999999999999999"};
    for (const key_t& key : number_and_boolean_keys()) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(key.key) + " = " + value);
            CServiceConfig config;
            const std::string dump = dump_of(std::string(key.key) + " = " + value + "\n", config);
            EXPECT_EQ(key.value(config), key.used);
            // For MaxLogCount = 2m this builds "Setting [MaxLogCount] = [2m] is not a whole number
            // from 0 to 1000: [10] is used". The value is quoted as it stood in the file, and an
            // empty one appears as [].
            const std::string warning = std::string("tpx      | WARN|Setting [") + key.key + "] = [" + value +
                                        "] is not " + key.takes + ": [" + key.used + "] is used\n";
            // This has to hold for the next check to mean anything: find and rfind are equal for
            // exactly one warning, but also when there is none, as both then return npos.
            EXPECT_NE(dump.find(warning), std::string::npos) << dump;
            // One warning, and nothing of the reader's own about it.
            EXPECT_EQ(dump.find("WARN|"), dump.rfind("WARN|")) << dump;
            EXPECT_EQ(dump.find("ERR |"), std::string::npos) << dump;
        }
    }
}

TEST_F(ServiceConfigValueTest, NumbersOutsideTheirRangesAndNegativesWhereNoneIsTakenKeepTheDefault) {
    struct case_t {
        const char* key;
        const char* value;
    };
    // Most rows sit right next to a bound, such as 65536 for a port that may be 65535. The log
    // size has two rows that a plain unsigned conversion could let through: strtoull, for one,
    // accepts "-1" and turns it into the largest value.
    const case_t cases[] = {
        {"FipsMode", "-1"},
        {"ServicePort", "-1"},
        {"ServicePort", "0"},
        {"ServicePort", "65536"},
        {"ServicePort", "70000"},
        {"MaxLogCount", "-1"},
        {"MaxLogCount", "1001"},
        {"MaxLogSize", "-1"},
        {"MaxLogSize", "18446744073709551616"},
        {"MaxRestartCount", "-1"},
        {"MaxRestartCount", "2147483648"},
        {"RestartTimeoutSec", "-1"},
        {"RestartTimeoutSec", "2147484"},
        {"RestartCountResetTimeoutSec", "-1"},
        {"DefaultSnapshotsRetentionCount", "2147483648"},
        {"DefaultSnapshotsRetentionCount", "-2147483649"},
        {"SessionStartTimeoutSec", "0"},
        {"SessionStartTimeoutSec", "-5"},
        {"MaxPendingSessionCount", "0"},
        {"MaxPendingSessionCountPerAddress", "-1"},
        {"DatabaseBusyTimeoutMs", "0"},
        {"DatabaseBusyTimeoutMs", "600001"},
        {"MaxCommandFrameMemoryMiB", "-1"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const key_t* key = nullptr;
        for (const key_t& k : number_and_boolean_keys()) {
            if (std::string(k.key) == c.key) {
                key = &k;
            }
        }
        // An ASSERT and not an EXPECT, because it ends the test here, before the lines below
        // dereference the pointer. It fails when a case names a key that the table lacks.
        ASSERT_NE(key, nullptr);
        CServiceConfig config;
        const std::string dump = dump_of(std::string(c.key) + " = " + c.value + "\n", config);
        EXPECT_EQ(key->value(config), key->used);
        EXPECT_NE(dump.find(std::string("WARN|Setting [") + c.key + "] = [" + c.value + "] is not " +
                            key->takes + ": [" + key->used + "] is used\n"),
                  std::string::npos)
            << dump;
    }
}

// The accepted side of the bounds: 65535, 1000 and 2147483 are the last values taken, and one more
// of each is refused in the test above. OFF shows that the words of a boolean ignore case, and 007
// is read as decimal 7.
TEST_F(ServiceConfigValueTest, ValuesWithinTheirRangesAreTakenWithoutAWarning) {
    CServiceConfig config;
    const std::string dump = dump_of(
        "FipsMode = OFF\nServicePort = 65535\nMaxLogCount = 1000\nMaxLogSize = 18446744073709551615\n"
        "MaxRestartCount = 0\nRestartTimeoutSec = 2147483\nRestartCountResetTimeoutSec = 2147483647\n"
        "DefaultSnapshotsRetentionCount = -1\nSessionStartTimeoutSec = 1\nMaxPendingSessionCount = 007\n"
        "MaxPendingSessionCountPerAddress = 2147483647\nDatabaseBusyTimeoutMs = 600000\n"
        "MaxCommandFrameMemoryMiB = 1\n",
        config);
    // One check for the whole file: a single refused value among these lines would put a warning
    // in the dump.
    EXPECT_EQ(dump.find("WARN|"), std::string::npos) << dump;
    EXPECT_FALSE(config.GetFipsModeEnabled());
    EXPECT_EQ(config.GetServicePort(), 65535);
    EXPECT_EQ(config.GetMaxLogCount(), 1000);
    EXPECT_EQ(config.GetMaxLogSize(), UINT64_MAX);
    EXPECT_EQ(config.GetRestartTimeoutSec(), 2147483);
    EXPECT_EQ(config.GetRestartCountResetTimeoutSec(), 2147483647);
    // A negative retention count keeps every snapshot: it is a value of the setting.
    EXPECT_EQ(config.GetDefaultSnapshotsRetentionCount(), -1);
    EXPECT_EQ(config.GetSessionStartTimeoutSec(), 1);
    EXPECT_EQ(config.GetMaxPendingSessionCount(), 7);
    EXPECT_EQ(config.GetDatabaseBusyTimeoutMs(), 600000);
    EXPECT_EQ(config.GetMaxCommandFrameMemoryMiB(), 1);
    // A boolean's number: 0 is false, any other true.
    for (const char* text : {"0", "1", "7"}) {
        SCOPED_TRACE(text);
        CServiceConfig fips;
        // The default of FipsMode is true, so for 1 and 7 the getter alone could not tell a value
        // that was read from one that was refused; the absent warning does.
        EXPECT_EQ(dump_of(std::string("FipsMode = ") + text + "\n", fips).find("WARN|"), std::string::npos);
        EXPECT_EQ(fips.GetFipsModeEnabled(), std::string(text) != "0");
    }
}

// The two bad values come before the good one, so the port of 7000 shows that reading goes on
// after a refusal.
TEST_F(ServiceConfigValueTest, ARefusedValueLeavesTheOtherKeysOfTheFileRead) {
    CServiceConfig config;
    const std::string dump =
        dump_of("DefaultSnapshotsRetentionCount = all\nMaxLogCount = ten\nServicePort = 7000\n", config);
    EXPECT_EQ(config.GetDefaultSnapshotsRetentionCount(), 3);
    EXPECT_EQ(config.GetMaxLogCount(), 10);
    EXPECT_EQ(config.GetServicePort(), 7000);
    // After the settings, in the order the keys are read.
    EXPECT_TRUE(dump.find("WARN|Setting [MaxLogCount] = [ten]") >
                dump.find("Option [MaxCommandFrameMemoryMiB]"))
        << dump;
    // One entry for each refused key and none for ServicePort. The list is still there after Dump
    // has printed it.
    EXPECT_EQ(config.GetRefusedSettings().size(), 2u);
}

}  // namespace
