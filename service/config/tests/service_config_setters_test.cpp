// The service configuration's setters, dump and restart counter, on real files.
#include <string>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "service/sqlitelib/sqlite_data_base.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;
using test_support::write_file;

// GoogleTest builds a new fixture object for each test, so a file written by one test is not
// carried to the next through a member of this class.
class ServiceConfigSetterTest : public ::testing::Test {
protected:
    // This only joins a name and creates nothing: a test that needs the file to exist writes it
    // first, and a test of the missing file simply calls Load on it.
    std::string path() const { return folder_.path() + "/KavorTpxConfig"; }

    test_support::temp_folder_t folder_{"kavor config setters"};
};

// The object is used without Load, the call that tells it which file to save to. The message is
// compared as a whole, so rewording it breaks this test.
TEST_F(ServiceConfigSetterTest, SetterBeforeAnyLoadIsRefused) {
    CServiceConfig config;
    EXPECT_EQ(test_support::what_of([&] { config.SetServicePort(7000); }),
              "The service configuration is not loaded");
}

// Load accepts a path where no file exists, and the first setter then makes the file. It holds the
// one key that was set: the defaults of the other settings are not written out.
TEST_F(ServiceConfigSetterTest, FirstSetterCreatesTheMissingFileWithItsKey) {
    CServiceConfig config;
    config.Load(path());
    config.SetServicePort(7000);
    EXPECT_EQ(read_file(path()), "ServicePort = 7000\n");
    EXPECT_EQ(config.GetServicePort(), 7000);

    // A second object has only the file to go by, so this shows that the port reached the disk and
    // did not just stay in the first object's memory.
    CServiceConfig again;
    again.Load(path());
    EXPECT_EQ(again.GetServicePort(), 7000);
}

// A key already in the file is matched without regard to case and rewritten where it stands, in
// the setter's own spelling: "servicePORT = 1" becomes "ServicePort = 7001" on the same second
// line. The comment line above it stays as it was.
TEST_F(ServiceConfigSetterTest, EachSetterWritesTheKeyTheLoadReadsAndKeepsTheOtherLines) {
    write_file(path(), "# kept\nservicePORT = 1\nFipsMode = yes\n");
    CServiceConfig config;
    config.Load(path());
    config.SetServicePort(7001);
    // The boolean is saved as a word, so false replaces "yes" with "no" on the existing line
    // instead of adding a second FipsMode line.
    config.SetFipsModeEnabled(false);
    // From here on the keys are new to the file, so the order of these calls is the order of the
    // lines in the expected text; moving a call means moving its line there too.
    config.SetServiceUserName("kavor");
    config.SetBaseLogPath("/logs");
    config.SetMaxLogCount(2);
    config.SetMaxLogSize(123);
    config.SetDatabasePath("/db/tpx.db");
    config.SetDefaultZfsPool("tank");
    config.SetMaxRestartCount(3);
    config.SetRestartTimeoutSec(10);
    config.SetRestartCountResetTimeoutSec(60);
    config.SetCryptoProviderDir("/opt/fips");
    config.SetCryptoProviderConfig("/opt/fips/openssl.cnf");
    config.SetDefaultSnapshotsRetentionCount(5);
    // Each setter saves at once: new keys follow in the order they were set.
    EXPECT_EQ(read_file(path()),
              "# kept\nServicePort = 7001\nFipsMode = no\nServiceUserName = kavor\nBaseLogPath = /logs\n"
              "MaxLogCount = 2\nMaxLogSize = 123\nDatabasePath = /db/tpx.db\nDefaultZfsPool = tank\n"
              "MaxRestartCount = 3\nRestartTimeoutSec = 10\nRestartCountResetTimeoutSec = 60\n"
              "CryptoProviderDir = /opt/fips\nCryptoProviderConfig = /opt/fips/openssl.cnf\n"
              "DefaultSnapshotsRetentionCount = 5\n");

    // Reading back through a fresh object ties each setter to its getter: a setter that wrote a
    // key under a name Load does not know would leave the default here.
    CServiceConfig again;
    again.Load(path());
    EXPECT_EQ(again.GetServicePort(), 7001);
    EXPECT_FALSE(again.GetFipsModeEnabled());
    EXPECT_EQ(again.GetServiceUserName(), "kavor");
    EXPECT_EQ(again.GetBaseLogPath(), "/logs");
    EXPECT_EQ(again.GetMaxLogCount(), 2);
    EXPECT_EQ(again.GetMaxLogSize(), 123u);
    EXPECT_EQ(again.GetDatabasePath(), "/db/tpx.db");
    EXPECT_EQ(again.GetDefaultZfsPool(), "tank");
    EXPECT_EQ(again.GetMaxRestartCount(), 3);
    EXPECT_EQ(again.GetRestartTimeoutSec(), 10);
    EXPECT_EQ(again.GetRestartCountResetTimeoutSec(), 60);
    EXPECT_EQ(again.GetCryptoProviderDir(), "/opt/fips");
    EXPECT_EQ(again.GetCryptoProviderConfig(), "/opt/fips/openssl.cnf");
    EXPECT_EQ(again.GetDefaultSnapshotsRetentionCount(), 5);
}

// The whole dump is compared, so adding a setting, changing a default or reordering the options
// must be matched here. The file's key and the dump's name can differ: "fipsmode = no" is shown as
// FipsModeEnabled with the value false.
TEST_F(ServiceConfigSetterTest, DumpListsTheSettingsInOrderWithTheScramblingKeyMasked) {
    write_file(path(),
               "fipsmode = no\nServiceUserName = kavor\nSecuredValueKey = site "
               "secret\nsessionstarttimeoutsec = 5\n");
    CServiceConfig config;
    config.Load(path());
    // The capture starts after Load, so the expected text holds the lines of Dump alone.
    test_support::log_capture_t capture;
    config.Dump();
    EXPECT_EQ(capture.bodies(),
              "tpx      | Logging configuration options.\n"
              "tpx      |  Option [FipsModeEnabled] : [false]\n"
              "tpx      |  Option [ServicePort] : [6960]\n"
              "tpx      |  Option [ServiceUserName] : [kavor]\n"
              "tpx      |  Option [BaseLogPath] : [/var/log/KavorBackup]\n"
              "tpx      |  Option [MaxLogSize] : [15728640]\n"
              "tpx      |  Option [MaxLogCount] : [10]\n"
              "tpx      |  Option [DatabasePath] : [/var/lib/kavor/tpx/tpx.db.sqlite]\n"
              "tpx      |  Option [DefaultZfsPool] : []\n"
              "tpx      |  Option [MaxRestartCount] : [0]\n"
              "tpx      |  Option [RestartTimeoutSec] : [0]\n"
              "tpx      |  Option [RestartCountResetTimeoutSec] : [0]\n"
              "tpx      |  Option [CryptoProviderDir] : []\n"
              "tpx      |  Option [CryptoProviderConfig] : []\n"
              "tpx      |  Option [DefaultSnapshotsRetentionCount] : [3]\n"
              "tpx      |  Option [SecuredValueKey] : [***]\n"
              "tpx      |  Option [SessionStartTimeoutSec] : [5]\n"
              "tpx      |  Option [MaxPendingSessionCount] : [256]\n"
              "tpx      |  Option [MaxPendingSessionCountPerAddress] : [32]\n"
              "tpx      |  Option [DatabaseBusyTimeoutMs] : [10000]\n"
              "tpx      |  Option [MaxCommandFrameMemoryMiB] : [1024]\n");
    // The mask hides the value in the option's line; this looks through all the captured text, so
    // the value may not turn up in another line either.
    EXPECT_EQ(capture.text().find("site secret"), std::string::npos);
}

// The command server's bounds on connections that have not started a session.
TEST_F(ServiceConfigSetterTest, TheSessionStartBoundsHaveDefaultsAndAreReadFromTheFile) {
    struct case_t {
        const char* file;
        int32_t timeout_sec;
        int32_t max_pending;
        int32_t max_pending_per_address;
    };
    // A refused number falls back to the default and is not moved to the nearest bound: 0 pending
    // sessions gives 256, not 1. The last row also shows that keys in lower case are accepted.
    const case_t cases[] = {
        {"", 60, 256, 32},
        {"SessionStartTimeoutSec = 2\nMaxPendingSessionCount = 8\nMaxPendingSessionCountPerAddress = 3\n", 2,
         8, 3},
        // Outside their ranges: the defaults (the load's table of refusals has the warnings).
        {"maxpendingsessioncount = 0\nmaxpendingsessioncountperaddress = -1\n", 60, 256, 32},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path(), c.file);
        // A new object for each row keeps a value read in the previous row from passing for this
        // row's default.
        CServiceConfig config;
        config.Load(path());
        EXPECT_EQ(config.GetSessionStartTimeoutSec(), c.timeout_sec);
        EXPECT_EQ(config.GetMaxPendingSessionCount(), c.max_pending);
        EXPECT_EQ(config.GetMaxPendingSessionCountPerAddress(), c.max_pending_per_address);
    }
}

// The wait of every database call for another connection's lock: the process takes it at the
// load, within its bounds.
TEST_F(ServiceConfigSetterTest, TheDatabaseWaitIsReadAndBecomesTheProcesssWaitWithinItsBounds) {
    // The wait belongs to the process and not to a configuration object, so it is kept here and
    // put back at the end for the tests that run afterwards.
    const int32_t saved = sqlitelib::GetBusyTimeoutMs();
    struct case_t {
        const char* file;
        int32_t setting;
        int32_t wait_ms;
    };
    // The bounds are 1 and 600000, both included: 600000 is taken as it is, while 600001 gives the
    // default 10000.
    const case_t cases[] = {
        {"", 10000, 10000},
        {"DatabaseBusyTimeoutMs = 250\n", 250, 250},
        {"DatabaseBusyTimeoutMs = 600000\n", 600000, 600000},
        {"databasebusytimeoutms = 0\n", 10000, 10000},
        {"DatabaseBusyTimeoutMs = -5\n", 10000, 10000},
        {"DatabaseBusyTimeoutMs = 600001\n", 10000, 10000},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path(), c.file);
        // No row expects 1, so a Load that failed to set the wait would show. Without this line,
        // the 10000 left by one refused row would satisfy the next.
        sqlitelib::SetBusyTimeoutMs(1);
        CServiceConfig config;
        config.Load(path());
        EXPECT_EQ(config.GetDatabaseBusyTimeoutMs(), c.setting);
        EXPECT_EQ(sqlitelib::GetBusyTimeoutMs(), c.wait_ms);
    }
    sqlitelib::SetBusyTimeoutMs(saved);
}

// The memory the command frames in flight may take together.
TEST_F(ServiceConfigSetterTest, TheCommandFrameMemoryHasADefaultAndIsReadFromTheFile) {
    struct case_t {
        const char* file;
        int32_t mib;
    };
    const case_t cases[] = {
        {"", 1024},
        {"MaxCommandFrameMemoryMiB = 16\n", 16},
        {"maxcommandframememorymib = 0\n", 1024},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path(), c.file);
        CServiceConfig config;
        config.Load(path());
        EXPECT_EQ(config.GetMaxCommandFrameMemoryMiB(), c.mib);
    }
}

// The counter needs no loaded file. Incrementing returns the new count, and after a reset the next
// increment gives 1 again, not 3.
TEST_F(ServiceConfigSetterTest, RestartCounterCountsUpAndResetsToZero) {
    CServiceConfig config;
    EXPECT_EQ(config.GetRestartCount(), 0);
    EXPECT_EQ(config.IncrementRestartCount(), 1);
    EXPECT_EQ(config.IncrementRestartCount(), 2);
    config.ResetRestartCount();
    EXPECT_EQ(config.GetRestartCount(), 0);
    EXPECT_EQ(config.IncrementRestartCount(), 1);
}

}  // namespace
