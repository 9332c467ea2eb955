// SPolicyInfo: a share's policy - the tasks the central server gives a share ("BackupTask",
// "RetentionTask"), each with an optional schedule, and the retention task's number of days.
// Its XML text is what the table Shares keeps in policy_text:
//
//   <PolicyInfo><Task Name="RetentionTask" RetentionDays="7"><Schedule .../></Task></PolicyInfo>
//
//   SPolicyInfo policy = SPolicyInfo::FromXml(share.policyText);
//   policy.GetRetentionDays();                                  // 7; 3 when the policy names none
//   policy.GetTaskSchedule("BackupTask", GetDefaultTaskSchedule());
//   PolicyInfoToXml(SPolicyInfo());                             // "<PolicyInfo />"
//
// A task's "Schedule" element is in the job schedule options form (schedule_info.h); the policy
// keeps the calendar of the start-job options it gives (task_schedule_reader.h), and remembers
// a task whose schedule says "RunManually": such a task is started by hand only and gets no
// schedule, not even a default one. A plain value, used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/optional/optional.hpp>

#include "CommonLib/streams/xml_node.h"
#include "scheduler/schedule_calendar.h"

struct SPolicyInfo {
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;
    // Task name (byte-wise, case-sensitive) to its calendar; a task without a "Schedule" child
    // has no entry. Ascending name order.
    using tasks_t = std::map<std::string, calendar_t>;

    // No tasks, 3 retention days.
    SPolicyInfo() = default;

    // Parses a policy text; logs to the service's section "tpx". "SPolicyInfo: reading policy
    // from XML: %1" (the whole text) first; an empty text is the default policy, unparsed. Else
    // the top-level element "PolicyInfo", its "Task" children in document order, each logged
    // "SPolicyInfo: processing task %1 policy": "Name" (required, "Attribute value is not
    // specified. Attribute: [Name]."); for "RetentionTask" the optional "RetentionDays"
    // (leading decimal digits; none: "Cannot convert string value to unsigned integer. Given
    // string: [%1]."), a later one overriding an earlier one, then "SPolicyInfo: set retention
    // days: %1"; the optional "Schedule" child ("SPolicyInfo: processing task %1 schedule"),
    // read with ReadScheduleInfo (peer version 0.0.0.0, so no health check) and
    // ReadTaskSchedule, whose errors fail the parse; the first schedule of a name stays.
    // Nothing is caught.
    static SPolicyInfo FromXml(const std::string& text);

    uint64_t GetRetentionDays() const { return retentionDays; }

    // The task's calendar. A task run manually has none, default or not. Otherwise, when the
    // policy has none and `defaultSchedule` is given, that one is stored under the name and
    // returned; neither gives none.
    boost::optional<calendar_t> GetTaskSchedule(
        const std::string& name, const boost::optional<calendar_t>& defaultSchedule = boost::none);
    // Stores the pair unless the name has an entry already.
    void AddTaskSchedule(const std::string& name, const calendar_t& calendar);
    // Whether the task's schedule said "RunManually".
    bool IsRunManually(const std::string& name) const { return runManually.count(name) != 0; }

    // Appends one "Task" element per task, ascending by name, with the attribute "Name" and a
    // child "Schedule" holding the calendar's XML form (CScheduleCalendar::SaveToXml, whose
    // errors pass). Neither "RetentionDays" nor the run-manually mark is written, and the
    // calendar form is not the one FromXml reads: only a policy without tasks reads back.
    void SaveToXml(const xmlpp::CXmlNode& node) const;

    tasks_t tasks;
    uint64_t retentionDays = 3;
    // Names of the tasks whose (first) schedule is run manually.
    std::set<std::string> runManually;
};

// The compact text of a new document whose top-level element "PolicyInfo" SaveToXml filled;
// for a default policy the text of an empty "PolicyInfo" element.
std::string PolicyInfoToXml(const SPolicyInfo& policy);
