// exc::trace_info_t: what an exception carries beside its lines to classify the failure:
// named properties and numbered trace events (for example "the connection was closed").
//
//   exc::trace_info_t info;
//   info.add_event(exc::connection_failure).add_event(exc::socket_failure);
//   exc::rethrow_with_trace("Failed to read from socket.", e, info);
//
// A plain value type, copied with its exception; not synchronised.
#pragma once

#include <list>
#include <map>
#include <string>

class CBufReader;
namespace cnt {
class CBufWriter;
}  // namespace cnt

namespace exc {

// The shared vocabulary of trace event ids. Only 1 to 7 are valid; 2, 3 and 7 have no name
// and nothing sets them. An id outside 1..7 read from a byte stream is dropped.
enum trace_event_t : int {
    connection_failure = 1,  // recoverable: the connection may be established again
    terminated = 4,          // the operation was stopped
    connection_closed = 5,   // the peer is gone
    socket_failure = 6,      // a socket read or write failed (always with connection_failure)
};

constexpr int kMinTraceEventId = 1;
constexpr int kMaxTraceEventId = 7;

class trace_info_t {
public:
    struct event_t {
        int id = 0;
        std::string text;
    };
    using properties_t = std::map<std::string, std::string>;
    using events_t = std::list<event_t>;

    trace_info_t() = default;

    // Appends an event at the end; the same id may occur more than once. Returns *this.
    trace_info_t& add_event(int id, const std::string& text);
    trace_info_t& add_event(int id);

    // Adds the pair when the key is not present; the first value set for a key wins.
    trace_info_t& set_property(const std::string& key, const std::string& value);

    // set_property for every property of `other` in key order, then appends every event of
    // `other` in its order (never de-duplicated). Returns *this.
    trace_info_t& merge(const trace_info_t& other);

    // "--tr:property:<key>:<value>" per property in key order (no line break after it), then
    // "--tr:event:<id>:<text>\n" per event; "" when empty.
    std::string to_text() const;

    bool empty() const { return properties_.empty() && events_.empty(); }
    const properties_t& properties() const { return properties_; }
    const events_t& events() const { return events_; }
    bool has_event(int id) const;

    // Byte form: property count, then key and value per property; event count, then id and
    // text per event (4-byte little-endian integers, length-prefixed strings).
    void serialize(cnt::CBufWriter& writer) const;
    // Replaces the content with what `reader` holds. A count of 0 or less means none; a
    // repeated key keeps its first value; an event id outside 1..7 is dropped with the
    // warning "Unexpected trace event: [%1]. Info: %2." on the general log section.
    // Reader failures propagate and leave *this unchanged.
    void deserialize(CBufReader& reader);

private:
    properties_t properties_;
    events_t events_;
};

}  // namespace exc
