#include "network/host_identity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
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
