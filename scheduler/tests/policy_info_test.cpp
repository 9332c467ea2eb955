#include "scheduler/policy_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

const std::string kSchedule =
    "<Schedule RunManually=\"false\" Version=\"1\" Type=\"3\"><PeriodicallyInfo Period=\"02:00\" "
    "/></Schedule>";

TEST(PolicyInfo, EmptyTextIsTheDefaultPolicyAndLogsOnlyTheReadingLine) {
    test_support::log_capture_t capture;
    const SPolicyInfo policy = SPolicyInfo::FromXml("");
    EXPECT_TRUE(policy.tasks.empty());
    EXPECT_EQ(policy.GetRetentionDays(), 3u);
    EXPECT_EQ(capture.bodies(), "tpx      | SPolicyInfo: reading policy from XML: \n");
}

TEST(PolicyInfo, ReadsTasksRetentionDaysAndKeepsTheFirstScheduleOfAName) {
    test_support::log_capture_t capture;
    const std::string text = "<PolicyInfo><Task Name=\"BackupTask\">" + kSchedule +
                             "</Task><Task Name=\"BackupTask\"><Schedule Type=\"1\" /></Task>"
                             "<Other Name=\"x\" /><Task Name=\"Custom\" RetentionDays=\"9\" />"
                             "<Task Name=\"RetentionTask\" RetentionDays=\"12abc\" />"
                             "<Task Name=\"RetentionTask\" /></PolicyInfo>";
    const SPolicyInfo policy = SPolicyInfo::FromXml(text);
    EXPECT_EQ(policy.GetRetentionDays(), 12u);
    ASSERT_EQ(policy.tasks.size(), 1u);
    EXPECT_EQ(policy.tasks.at("BackupTask"), kSchedule);
    EXPECT_EQ(capture.bodies(), "tpx      | SPolicyInfo: reading policy from XML: " + text +
                                    "\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask policy\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask schedule\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask policy\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask schedule\n"
                                    "tpx      | SPolicyInfo: processing task Custom policy\n"
                                    "tpx      | SPolicyInfo: processing task RetentionTask policy\n"
                                    "tpx      | SPolicyInfo: set retention days: 12\n"
                                    "tpx      | SPolicyInfo: processing task RetentionTask policy\n"
                                    "tpx      | SPolicyInfo: set retention days: 12\n");
}

TEST(PolicyInfo, RejectsTextsThatAreNoPolicy) {
    struct Case {
        std::string text;
        std::string error;  // the start of what() is enough where the XML layer adds its lines
    };
    const std::vector<Case> cases = {
        {"<PolicyInfo><Task /></PolicyInfo>", "Attribute value is not specified. Attribute: [Name]."},
        {"<PolicyInfo><Task Name=\"RetentionTask\" RetentionDays=\"abc\" /></PolicyInfo>",
         "Cannot convert string value to unsigned integer. Given string: [abc]."},
        {"<Policy />", "XML root node [PolicyInfo] was not found."},
        {"<PolicyInfo>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string what = test_support::what_of([&] { SPolicyInfo::FromXml(c.text); });
        EXPECT_NE(what, "<nothing thrown>");
        EXPECT_EQ(what.rfind(c.error, 0), 0u) << what;
    }
}

TEST(PolicyInfo, WritesTheDefaultPolicyAsAnEmptyElementThatReadsBack) {
    const std::string text = PolicyInfoToXml(SPolicyInfo());
    EXPECT_EQ(text, "<PolicyInfo />");
    const SPolicyInfo back = SPolicyInfo::FromXml(text);
    EXPECT_TRUE(back.tasks.empty());
    EXPECT_EQ(back.GetRetentionDays(), 3u);
}

TEST(PolicyInfo, WritesTasksByNameWithTheirScheduleAndNoRetentionDays) {
    SPolicyInfo policy;
    policy.retentionDays = 7;
    policy.tasks["RetentionTask"] = "<Schedule Type=\"1\" />";
    policy.tasks["BackupTask"] = kSchedule;
    EXPECT_EQ(PolicyInfoToXml(policy),
              "<PolicyInfo><Task Name=\"BackupTask\">" + kSchedule +
                  "</Task><Task Name=\"RetentionTask\"><Schedule Type=\"1\" /></Task>"
                  "</PolicyInfo>");
}

}  // namespace
