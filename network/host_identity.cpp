#include "network/host_identity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/os_info.h"

namespace io {
namespace net {

namespace {

constexpr size_t kFirstBufferSize = 1024;
constexpr size_t kMaxBufferSize = 1024 * 1024;

}  // namespace

std::string GetLocalHostAddress() {
    std::vector<char> buffer(kFirstBufferSize);
    hostent entry{};
    hostent* found = nullptr;
    int lookup_error = 0;
    int result = 0;
    // The host database entry lives in `buffer`, which grows while the call says it is too small.
    while ((result = ::gethostbyname_r("", &entry, buffer.data(), buffer.size(), &found, &lookup_error)) ==
               ERANGE &&
           buffer.size() < kMaxBufferSize) {
        buffer.resize(buffer.size() * 2);
    }
    if (result != 0 || found == nullptr || found->h_addrtype != AF_INET || found->h_addr_list == nullptr ||
        found->h_addr_list[0] == nullptr) {
        throw exc::runtime_exc_t("Failed to resolve local host address.");
    }
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, found->h_addr_list[0], text, sizeof(text)) == nullptr) {
        throw exc::runtime_exc_t("Failed to resolve local host address.");
    }
    return text;
}

std::string GetSystemHostName() {
    char name[255] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return "localhost";
    }
    return name;
}

std::string GetHostName(bool canonical) {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
        throw exc::runtime_exc_t("Unable to get host name: %1.", std::strerror(errno));
    }
    std::string name = buffer;
    if (canonical) {
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
            if (found != nullptr && found->ai_canonname != nullptr) {
                name = found->ai_canonname;
            }
            ::freeaddrinfo(found);
        }
    }
    return name;
}

std::string GetDomainName() {
    const std::string name = GetHostName(true);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string GetLocalHostName() {
    return GetOsInfo().node_name;
}

std::string GetLocalHostNameNoThrow() {
    try {
        return GetLocalHostName();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to get hostname", e);
        return std::string();
    }
}

}  // namespace net
}  // namespace io
