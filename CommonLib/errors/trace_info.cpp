/*
 * Collects properties and events, merges them, and converts them to text and to bytes and back.
 * Changes to a property go through set_property, so the rule that the first value wins also holds
 * for merged and deserialized data. Reading fills a separate object and replaces the current one
 * only at the end, so a failure halfway changes nothing.
 */
#include "CommonLib/errors/trace_info.h"

#include <algorithm>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"

namespace exc {

trace_info_t& trace_info_t::add_event(int id, const std::string& text) {
    events_.push_back(event_t{id, text});
    return *this;
}

trace_info_t& trace_info_t::add_event(int id) {
    return add_event(id, std::string());
}

trace_info_t& trace_info_t::set_property(const std::string& key, const std::string& value) {
    properties_.emplace(key, value);  // keeps the stored value when the key is present
    return *this;
}

trace_info_t& trace_info_t::merge(const trace_info_t& other) {
    // When `other` is *this, every key is present already, so nothing is inserted into the map
    // being walked.
    for (const auto& [key, value] : other.properties_) {
        set_property(key, value);
    }
    // Copied first, so that merging a trace info into itself doubles its events once.
    events_t added = other.events_;
    // Moves the list nodes over without copying them again; two events merged into themselves give
    // four.
    events_.splice(events_.end(), added);
    return *this;
}

std::string trace_info_t::to_text() const {
    std::string text;
    for (const auto& [key, value] : properties_) {
        text += format_positional("--tr:property:%1:%2", key, value);
    }
    for (const event_t& event : events_) {
        // The leading :: is needed because the member to_text hides the global function of that
        // name.
        text += format_positional("--tr:event:%1:%2\n", ::to_text(event.id), event.text);
    }
    return text;
}

bool trace_info_t::has_event(int id) const {
    return std::any_of(events_.begin(), events_.end(), [id](const event_t& e) { return e.id == id; });
}

// The order of the fields must match deserialize, as the bytes carry no names or tags.
void trace_info_t::serialize(cnt::CBufWriter& writer) const {
    writer.WriteInt32(static_cast<int>(properties_.size()));
    for (const auto& [key, value] : properties_) {
        writer.WriteString(key);
        writer.WriteString(value);
    }
    writer.WriteInt32(static_cast<int>(events_.size()));
    for (const event_t& event : events_) {
        writer.WriteInt32(event.id);
        writer.WriteString(event.text);
    }
}

void trace_info_t::deserialize(CBufReader& reader) {
    trace_info_t read;
    const int properties = reader.ReadInt32();
    for (int i = 0; i < properties; ++i) {
        const std::string key = reader.ReadString();
        const std::string value = reader.ReadString();
        read.set_property(key, value);
    }
    const int events = reader.ReadInt32();
    for (int i = 0; i < events; ++i) {
        const int id = reader.ReadInt32();
        // Read before the id is checked, so that a dropped event still leaves the reader at the
        // start of the next one.
        std::string text = reader.ReadString();
        if (id >= kMinTraceEventId && id <= kMaxTraceEventId) {
            read.add_event(id, text);
        } else {
            logging::general_section().warning(
                format_message_keeping_errno("Unexpected trace event: [%1]. Info: %2.", id, text));
        }
    }
    *this = std::move(read);
}

}  // namespace exc
