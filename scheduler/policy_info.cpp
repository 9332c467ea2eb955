/*
 * Turns a share's policy text into task calendars plus a number of retention days, and writes the
 * calendars back as XML. Reading keeps the calendar of a name's first schedule in tasks and, when
 * that schedule is not enabled, puts the name in runManually as well, so a manual task stands in
 * both. Lookup therefore asks the mark before the map. Lookup can also change the policy, because
 * a default calendar that gets used is stored.
 */
#include "scheduler/policy_info.h"

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/version.h"
#include "scheduler/policy_section.h"
#include "scheduler/schedule_info.h"
#include "scheduler/task_schedule_reader.h"

namespace {

const char* const kRetentionTask = "RetentionTask";

}  // namespace

SPolicyInfo SPolicyInfo::FromXml(const std::string& text) {
    logging::log_section_t& log = schedulerlib::policy_section();
    log.message("SPolicyInfo: reading policy from XML: %1", text);
    SPolicyInfo policy;
    if (text.empty()) {
        return policy;
    }
    const CXmlDocument document(text);
    const xmlpp::CXmlNode root = document.GetRootNode("PolicyInfo");
    for (const xmlpp::CXmlNode& task : xmlpp::FindChildren(root, "Task")) {
        if (!xmlpp::IsElement(task)) {
            continue;
        }
        const std::string name = xmlpp::GetAttributeValue(task, "Name");
        log.message("SPolicyInfo: processing task %1 policy", name);
        if (name == kRetentionTask) {
            // Without the attribute the number stays as it was, either the default or what an
            // earlier RetentionTask set, and the line below logs it in both cases.
            if (xmlpp::HasAttribute(task, "RetentionDays")) {
                policy.retentionDays = util::str_to_ullong(xmlpp::GetAttributeValue(task, "RetentionDays"));
            }
            log.message("SPolicyInfo: set retention days: %1", policy.retentionDays);
        }
        const xmlpp::CXmlNode schedule = xmlpp::FindChild(task, "Schedule");
        if (!schedule.IsNull() && xmlpp::IsElement(schedule)) {
            log.message("SPolicyInfo: processing task %1 schedule", name);
            const CStartJobScheduleOptions options =
                ReadTaskSchedule(schedulerlib::configserv::ReadScheduleInfo(schedule, SVersion()));
            // Run manually gives options that are not enabled: the mark goes with the first
            // schedule of the name, as the calendar does.
            if (policy.tasks.emplace(name, options.GetCalendar()).second && !options.IsEnabled()) {
                policy.runManually.insert(name);
            }
        }
    }
    return policy;
}

boost::optional<SPolicyInfo::calendar_t> SPolicyInfo::GetTaskSchedule(
    const std::string& name, const boost::optional<calendar_t>& defaultSchedule) {
    // Must come before the search in tasks: FromXml stores a manual task's calendar there too, and
    // it would otherwise be returned.
    if (IsRunManually(name)) {
        return boost::none;
    }
    const auto found = tasks.find(name);
    if (found != tasks.end()) {
        return found->second;
    }
    if (!defaultSchedule) {
        return boost::none;
    }
    // Storing makes the first default stick: a later call with another default, or with none,
    // returns this calendar, and SaveToXml writes it.
    AddTaskSchedule(name, *defaultSchedule);
    return *defaultSchedule;
}

void SPolicyInfo::AddTaskSchedule(const std::string& name, const calendar_t& calendar) {
    // Leaves runManually alone, so a calendar added under a marked name is still not returned by
    // GetTaskSchedule.
    tasks.emplace(name, calendar);
}

void SPolicyInfo::SaveToXml(const xmlpp::CXmlNode& node) const {
    for (const auto& task : tasks) {
        const xmlpp::CXmlNode element = xmlpp::AddChild(node, "Task");
        xmlpp::SetAttributeValue(element, "Name", task.first);
        task.second.SaveToXml(xmlpp::AddChild(element, "Schedule"));
    }
}

std::string PolicyInfoToXml(const SPolicyInfo& policy) {
    CXmlDocument document;
    policy.SaveToXml(document.CreateRootNode("PolicyInfo"));
    return document.Serialize(false);
}
