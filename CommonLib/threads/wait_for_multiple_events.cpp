#include "CommonLib/threads/wait_for_multiple_events.h"

#include <map>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace posix {
namespace {

using event_ptr = boost::shared_ptr<posix_manual_reset_event_t>;
using events_t = std::vector<event_ptr>;

int first_set(const events_t& events) {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->IsSet()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int WaitForMultipleEvents(const events_t& events, int timeout_ms, bool& timed_out) {
    const size_t count = events.size();
    event_ptr signaller;
    if (count != 0) {
        // How many of the events chain each signaller; one chained to all of them is reused.
        std::map<event_ptr, size_t, boost::owner_less<event_ptr>> chained_to;
        bool all_scanned = true;
        for (size_t i = 0; i < count; ++i) {
            if (events[i]->IsSet()) {
                return static_cast<int>(i);
            }
            const posix_manual_reset_event_t::event_set_t chain = events[i]->GetConditionEventSet();
            if (chain.empty()) {
                all_scanned = false;
                break;
            }
            for (const auto& chained : chain) {
                ++chained_to[chained];
            }
        }
        if (all_scanned) {
            for (const auto& entry : chained_to) {
                if (entry.second == count) {
                    signaller = entry.first;
                    break;
                }
            }
        }
    }
    if (!signaller) {
        signaller = boost::make_shared<posix_manual_reset_event_t>(false);
    }
    // The wake-up is a change of the signaller's set count, not its state: a waiter that
    // reset a shared signaller would take the wake-up of every other waiter chained to it.
    const unsigned long long seen = signaller->GetSetCount();
    for (const auto& event : events) {
        event->SetSignalledConditionEvent(signaller);
    }
    const int ready = first_set(events);
    if (ready >= 0) {
        return ready;
    }
    if (!signaller->WaitForSetAfter(seen, timeout_ms)) {
        timed_out = true;
        return -1;
    }
    const int index = first_set(events);
    if (index < 0) {
        throw exc::runtime_exc_t("Signaller was signalled but no event is finished");
    }
    return index;
}

}  // namespace posix
