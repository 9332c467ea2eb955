#include "scheduler/policy_info.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/integer_parsing.h"

namespace {

// The service's section: the scheduler sits below the service, and sections of one name write
// the same lines.
logging::log_section_t& policy_section() {
    static logging::log_section_t* const section = new logging::log_section_t("tpx");
    return *section;
}

const char* const kRetentionTask = "RetentionTask";

}  // namespace

SPolicyInfo SPolicyInfo::FromXml(const std::string& text) {
    policy_section().message("SPolicyInfo: reading policy from XML: %1", text);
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
        policy_section().message("SPolicyInfo: processing task %1 policy", name);
        if (name == kRetentionTask) {
            if (xmlpp::HasAttribute(task, "RetentionDays")) {
                policy.retentionDays = util::str_to_ullong(xmlpp::GetAttributeValue(task, "RetentionDays"));
            }
            policy_section().message("SPolicyInfo: set retention days: %1", policy.retentionDays);
        }
        const xmlpp::CXmlNode schedule = xmlpp::FindChild(task, "Schedule");
        if (!schedule.IsNull() && xmlpp::IsElement(schedule)) {
            policy_section().message("SPolicyInfo: processing task %1 schedule", name);
            policy.tasks.emplace(name, xmlpp::GetOuterXml(schedule));
        }
    }
    return policy;
}

void SPolicyInfo::SaveToXml(const xmlpp::CXmlNode& node) const {
    for (const auto& task : tasks) {
        const xmlpp::CXmlNode element = xmlpp::AddChild(node, "Task");
        xmlpp::SetAttributeValue(element, "Name", task.first);
        const CXmlDocument schedule(task.second);
        const TiXmlNode* copy = schedule.GetRootNode("Schedule").GetNodePtr();
        if (element.GetNodePtr()->InsertEndChild(*copy) == nullptr) {
            throw exc::runtime_exc_t("Failed to write the schedule of task %1", task.first);
        }
    }
}

std::string PolicyInfoToXml(const SPolicyInfo& policy) {
    CXmlDocument document;
    policy.SaveToXml(document.CreateRootNode("PolicyInfo"));
    return document.Serialize(false);
}
