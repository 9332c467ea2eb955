// The client statistics from the sandbox's stand-in journalctl: the argument vector, the counts,
// UTC bounds whatever the caller's time zone, and the failure text.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/date_time.h"
#include "agents/nfs/nfs_statistics_getter.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/what_of.h"

namespace {

using nfssupport::CNfsStatisticsGetter;
using test_support::stand_ins_t;
using test_support::what_of;
using calls_t = stand_ins_t::call_list_t;

util::CDateTime utc(const std::string& text) {
    return util::CDateTime::Parse(text, "%Y-%m-%d %H:%M:%S");
}

void add_mounts(const stand_ins_t& stand_ins) {
    const char* const kMountd = "rpc.mountd";
    stand_ins.add_journal_entry("2024-05-01 11:59:59", kMountd,
                                "successful authentication for IP 10.0.0.9 as *");
    stand_ins.add_journal_entry("2024-05-01 12:00:00", kMountd,
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-01 12:30:00", kMountd,
                                "Successful Authentication for ip 10.0.0.5 as h");
    stand_ins.add_journal_entry("2024-05-01 13:00:00", kMountd,
                                "authenticated mount request from 10.0.0.6:700");
    stand_ins.add_journal_entry("2024-05-01 13:10:00", kMountd, "successful authentication for IP 10.0.0.8");
    stand_ins.add_journal_entry("2024-05-01 13:20:00", kMountd,
                                "successful authentication for IP  10.0.0.8 x");
    stand_ins.add_journal_entry("2024-05-01 14:00:00", "sshd",
                                "successful authentication for IP 10.0.0.1 as *");
    stand_ins.add_journal_entry("2024-05-02 12:00:00", kMountd,
                                "successful authentication for IP 10.0.0.7 as *");
    stand_ins.add_journal_entry("2024-05-02 12:00:00", kMountd,
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-02 12:00:01", kMountd,
                                "successful authentication for IP 10.0.0.4 as *");
}

TEST(NfsStatisticsSandbox, CountsAuthenticationsPerAddressFromTheStart) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const stand_ins_t stand_ins;
    add_mounts(stand_ins);
    CNfsStatisticsGetter getter;
    // A second blank after the prefix gives the empty address; the last word alone is not counted.
    EXPECT_EQ(
        getter.Run(boost::none, boost::none),
        (NfsClientsStatistics{{"", 1}, {"10.0.0.4", 1}, {"10.0.0.5", 3}, {"10.0.0.7", 1}, {"10.0.0.9", 1}}));
    EXPECT_EQ(stand_ins.calls_of("journalctl"),
              (calls_t{{"journalctl", "_COMM=rpc.mountd", "--until=now", "--no-pager",
                        "--output-fields=MESSAGE", "--output=cat"}}));
}

TEST(NfsStatisticsSandbox, ReadsTheBoundsAsUtcInAnyTimeZone) {
    if (!test_support::in_sandbox()) {
        return;
    }
    ::setenv("TZ", "Asia/Kolkata", 1);
    const stand_ins_t stand_ins;
    add_mounts(stand_ins);
    CNfsStatisticsGetter getter;
    EXPECT_EQ(getter.Run(utc("2024-05-01 12:00:00"), utc("2024-05-02 12:00:00")),
              (NfsClientsStatistics{{"", 1}, {"10.0.0.5", 3}, {"10.0.0.7", 1}}));
    EXPECT_EQ(stand_ins.calls_of("journalctl").at(0),
              (stand_ins_t::call_t{"journalctl", "_COMM=rpc.mountd", "--since=2024-05-01 12:00:00",
                                   "--until=2024-05-02 12:00:00", "--no-pager", "--output-fields=MESSAGE",
                                   "--output=cat"}));
}

TEST(NfsStatisticsSandbox, AFailedRunNamesTheCodeAndStandardError) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const stand_ins_t stand_ins;
    stand_ins.fail("journalctl", "any", 1, "Failed to parse timestamp: x\n");
    CNfsStatisticsGetter getter;
    EXPECT_EQ(what_of([&] { getter.Run(boost::none, boost::none); }),
              "Failed to run [journalctl], error code: [1], stdErr: [Failed to parse timestamp: x]");

    stand_ins.make_absent("journalctl");
    const std::string what = what_of([&] { getter.Run(boost::none, boost::none); });
    EXPECT_EQ(what.substr(0, 51), "Failed to run [journalctl], error code: [2], stdErr") << what;
    EXPECT_NE(what.find("Failed to execute [journalctl] in child process (errno: 2)"), std::string::npos)
        << what;
}

}  // namespace
