#include "CommonLib/threads/service_notify.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

// The address of `name` ("@" for the abstract namespace) and its length; false when it does not
// fit.
bool address_of(const std::string& name, sockaddr_un& address, socklen_t& length) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    // An abstract name is exactly its bytes; a path ends with its terminating zero.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
    return true;
}

}  // namespace

bool notify_service_manager(const std::string& state) {
    const char* const variable = std::getenv("NOTIFY_SOCKET");
    if (variable == nullptr || variable[0] == '\0') {
        return false;
    }
    const std::string name = variable;
    sockaddr_un address{};
    socklen_t length = 0;
    if (!address_of(name, address, length)) {
        throw errno_exc_t("Failed to notify the service manager at [%1].", name, ENAMETOOLONG);
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw errno_exc_t("Failed to notify the service manager at [%1].", name, errno);
    }
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (sent < 0) {
        throw errno_exc_t("Failed to notify the service manager at [%1].", name, error);
    }
    return true;
}

notification_socket_t::notification_socket_t(const std::string& prefix) {
    // The abstract namespace is the network namespace's, shared by processes of other PID
    // namespaces with the same pid: a random part keeps the name apart from theirs.
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        throw errno_exc_t("Failed to create the notification socket [%1].", "@" + prefix, errno);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string part;
    for (const unsigned char byte : random) {
        part += kHex[byte >> 4];
        part += kHex[byte & 0x0f];
    }
    name_ = "@" + prefix + "/" + std::to_string(::getpid()) + "/" + part;
    sockaddr_un address{};
    socklen_t length = 0;
    if (!address_of(name_, address, length)) {
        throw errno_exc_t("Failed to create the notification socket [%1].", name_, ENAMETOOLONG);
    }
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw errno_exc_t("Failed to create the notification socket [%1].", name_, error);
    }
}

notification_socket_t::~notification_socket_t() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool notification_socket_t::received(const std::string& line) {
    bool found = false;
    for (;;) {
        char text[4096];
        const ssize_t n = ::recv(fd_, text, sizeof text, MSG_DONTWAIT);
        if (n < 0) {
            return found;  // nothing more waits (or the socket failed: nothing to read)
        }
        std::istringstream lines(std::string(text, static_cast<size_t>(n)));
        std::string each;
        while (std::getline(lines, each)) {
            found = found || each == line;
        }
    }
}

}  // namespace posix
