#include "CommonLib/threads/descriptor_poll.h"

#include <cerrno>
#include <string>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"

namespace posix {

bool poll_descriptors(const poll_error_action_t& on_error, pollfd* entries, size_t count,
                      int64_t timeout_ms) {
    for (;;) {
        const int timeout = range_cast<int>(timeout_ms);
        const int result = ::poll(entries, static_cast<nfds_t>(count), timeout);
        if (result >= 0) {
            return result != 0;
        }
        const int code = errno;
        if (code == EINTR || code == EAGAIN) {
            continue;
        }
        on_error(code);
        return true;
    }
}

bool wait_fd_readable(const poll_error_action_t& on_error, int fd, int64_t timeout_ms, pollfd& entry) {
    entry.fd = fd;
    entry.events = POLLIN;
    entry.revents = 0;
    if (!poll_descriptors(on_error, &entry, 1, timeout_ms)) {
        return false;
    }
    return (entry.revents & POLLIN) != 0;
}

bool wait_fd_writable(const poll_error_action_t& on_error, int fd, int64_t timeout_ms, pollfd& entry) {
    entry.fd = fd;
    entry.events = POLLOUT | POLLWRBAND;
    entry.revents = 0;
    if (!poll_descriptors(on_error, &entry, 1, timeout_ms)) {
        return false;
    }
    return (entry.revents & (POLLOUT | POLLWRBAND)) != 0;
}

void check_poll_events(const pollfd& entry) {
    static const std::string format = "Error occurred in pipe: [%1]";
    if ((entry.revents & POLLERR) != 0) {
        throw exc::runtime_exc_t(format.c_str(), "POLLERR");
    }
    if ((entry.revents & POLLNVAL) != 0) {
        throw exc::runtime_exc_t(format.c_str(), "POLLNVAL");
    }
}

bool poll_descriptor_map(const poll_error_action_t& on_error, const std::map<int, short>& descriptors,
                         std::vector<pollfd>& entries, int64_t timeout_ms) {
    entries.reserve(entries.size() + descriptors.size());
    for (const auto& item : descriptors) {
        pollfd entry{};
        entry.fd = item.first;
        entry.events = item.second;
        entry.revents = 0;
        entries.push_back(entry);
    }
    return poll_descriptors(on_error, entries.data(), entries.size(), timeout_ms);
}

}  // namespace posix
