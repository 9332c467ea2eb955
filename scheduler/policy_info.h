// SPolicyInfo: a share's policy - the tasks the central server gives a share ("BackupTask",
// "RetentionTask"), each with an optional schedule, and the retention task's number of days.
// Its XML text is what the table Shares keeps in policy_text:
//
//   <PolicyInfo><Task Name="RetentionTask" RetentionDays="7"><Schedule .../></Task></PolicyInfo>
//
//   const SPolicyInfo policy = SPolicyInfo::FromXml(share.policyText);
//   policy.GetRetentionDays();     // 7; 3 when the policy names none
//   PolicyInfoToXml(SPolicyInfo());  // "<PolicyInfo />"
//
// A task's "Schedule" element is kept as its compact XML text, unread: reading it into a
// schedule comes with the job schedule model. A plain value, used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "CommonLib/streams/xml_node.h"

struct SPolicyInfo {
    // Task name (byte-wise, case-sensitive) to its "Schedule" element's compact XML text; a
    // task without a "Schedule" child has no entry. Ascending name order.
    using tasks_t = std::map<std::string, std::string>;

    // No tasks, 3 retention days.
    SPolicyInfo() = default;

    // Parses a policy text. Logs "SPolicyInfo: reading policy from XML: %1" (the whole text) to
    // the service's section "tpx" first; an empty text is the default policy, unparsed. Else
    // the top-level element "PolicyInfo", its "Task" children in document order: "Name"
    // (required, "Attribute value is not specified. Attribute: [Name]."), for "RetentionTask"
    // the optional "RetentionDays" (leading decimal digits; none: "Cannot convert string value
    // to unsigned integer. Given string: [%1]."), a later one overriding an earlier one, and
    // the optional "Schedule" child (the first one of a name stays). Every failure of the XML
    // layer or the conversion passes unchanged (exc::runtime_exc_t); nothing is caught.
    static SPolicyInfo FromXml(const std::string& text);

    uint64_t GetRetentionDays() const { return retentionDays; }

    // Appends one "Task" element per task, ascending by name, with the attribute "Name" and
    // the kept "Schedule" element. "RetentionDays" is never written.
    void SaveToXml(const xmlpp::CXmlNode& node) const;

    tasks_t tasks;
    uint64_t retentionDays = 3;
};

// The compact text of a new document whose top-level element "PolicyInfo" SaveToXml filled;
// for a default policy the text of an empty "PolicyInfo" element.
std::string PolicyInfoToXml(const SPolicyInfo& policy);
