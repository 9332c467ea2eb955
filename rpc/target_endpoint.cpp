/*
 * Converts targets between text and values and keeps lists of them in order of preference. Both
 * ParseList forms go through Parse, so one malformed entry raises and no partial list is returned.
 * Ordering and equality take the id into account only when it is present, while the search for an
 * endpoint ignores it.
 */
#include "rpc/target_endpoint.h"

#include <typeinfo>
#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace kavorrpc {

STargetEndpoint::STargetEndpoint(io::net::CNetworkEndpoint endpoint) : endpoint(std::move(endpoint)) {}

STargetEndpoint::STargetEndpoint(io::net::CNetworkEndpoint endpoint, const guid::guid_t& target_id)
    : endpoint(std::move(endpoint)), has_target_id(true), target_id(target_id) {}

STargetEndpoint STargetEndpoint::Parse(const std::string& text) {
    // A lone colon would not do, since ports and IPv6 hosts contain colons. In
    // "[::1]:6960:{a1b2...}" the match is at index 10: the first 10 characters are the endpoint,
    // and the id is read from index 11, its opening brace.
    const size_t separator = text.find(":{");
    if (separator == std::string::npos) {
        return STargetEndpoint(io::net::CNetworkEndpoint::Parse(text));
    }
    io::net::CNetworkEndpoint endpoint = io::net::CNetworkEndpoint::Parse(text.substr(0, separator));
    return STargetEndpoint(std::move(endpoint), guid::guid_t(text.substr(separator + 1)));
}

STargetEndpoint::list_t STargetEndpoint::ParseList(const std::string& text) {
    std::vector<std::string> parts;
    util::str_split(text, ";", parts);
    list_t targets;
    for (const std::string& part : parts) {
        const std::string trimmed = util::str_trim(part, " ");
        // Thanks to this test a trailing ";" or a blank text adds no target; a wholly empty text
        // gives an empty list.
        if (!trimmed.empty()) {
            targets.push_back(Parse(trimmed));
        }
    }
    return targets;
}

STargetEndpoint::list_t STargetEndpoint::ParseList(const std::vector<std::string>& texts) {
    list_t targets;
    targets.reserve(texts.size());
    for (const std::string& text : texts) {
        targets.push_back(Parse(text));
    }
    return targets;
}

STargetEndpoint::list_t STargetEndpoint::FromEndpoints(
    const std::vector<io::net::CNetworkEndpoint>& endpoints) {
    list_t targets;
    targets.reserve(endpoints.size());
    for (const auto& endpoint : endpoints) {
        targets.emplace_back(endpoint);
    }
    return targets;
}

std::string STargetEndpoint::ListToString(const list_t& targets) {
    std::string text;
    for (const auto& target : targets) {
        if (!text.empty()) {
            text += "; ";
        }
        text += target.ToString();
    }
    return text;
}

STargetEndpoint STargetEndpoint::FindAndMoveToFront(list_t& targets,
                                                    const io::net::CNetworkEndpoint& endpoint) {
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        if (it->endpoint == endpoint) {
            // Copied before the erase, which invalidates the iterator. If several targets share
            // the endpoint, just the first one moves.
            STargetEndpoint found = *it;
            if (it != targets.begin()) {
                targets.erase(it);
                targets.insert(targets.begin(), found);
            }
            return found;
        }
    }
    throw exc::runtime_exc_t("Endpoint %1 not found", endpoint.ToString());
}

void STargetEndpoint::MoveToFront(list_t& targets, const io::net::CNetworkEndpoint& endpoint) {
    // Raises the same error as the call when the endpoint is not in the list.
    FindAndMoveToFront(targets, endpoint);
}

std::string STargetEndpoint::ToString() const {
    std::string text = endpoint.ToString();
    if (has_target_id) {
        // Only the colon is added here; the brace that Parse searches for has to come from the
        // id's own text.
        text += ":" + target_id.ToAString();
    }
    return text;
}

const guid::guid_t& STargetEndpoint::GetTargetId() const {
    // Without this check a caller would receive the unset member as if it were a real id.
    if (!has_target_id) {
        throw exc::runtime_exc_t("Parameter is not available. Type: [%1]",
                                 DemangleTypeName(typeid(guid::guid_t).name()));
    }
    return target_id;
}

bool STargetEndpoint::operator<(const STargetEndpoint& other) const {
    if (endpoint != other.endpoint) {
        return endpoint < other.endpoint;
    }
    if (has_target_id != other.has_target_id) {
        return !has_target_id;
    }
    // Both flags are equal here. With no ids the result is false in either direction, which makes
    // the two targets equal whatever target_id holds.
    return has_target_id && target_id < other.target_id;
}

bool STargetEndpoint::operator==(const STargetEndpoint& other) const {
    // Derived from the ordering so that the two cannot disagree, for instance in a sorted
    // container.
    return !(*this < other) && !(other < *this);
}

}  // namespace kavorrpc
