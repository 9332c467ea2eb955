#include "network/local_connection.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/text_encoding.h"

namespace posix {
namespace {

std::string socket_path_of(const guid::guid_t& id) {
    return MakeLocalSocketPath(id.ToWString());
}

}  // namespace

boost::shared_ptr<CUnixSocketDev> OpenLocalConnection(const std::string& path, bool server,
                                                      uint32_t timeout_ms) {
    return boost::make_shared<CUnixSocketDev>(path, server, timeout_ms);
}

boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsServer(const std::string& path, uint32_t timeout_ms) {
    return OpenLocalConnection(path, true, timeout_ms);
}

boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsServer(const std::string& path, uint32_t timeout_ms,
                                                              const unix_socket_listening_t& listening) {
    return boost::make_shared<CUnixSocketDev>(CreateServerUnixSocketStream(path, timeout_ms, listening));
}

boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsClient(const std::string& path, uint32_t timeout_ms) {
    return OpenLocalConnection(path, false, timeout_ms);
}

std::string MakeLocalSocketPath(const std::string& id) {
    return format_positional("/tmp/%1", id);
}

std::string MakeLocalSocketPath(const std::wstring& id) {
    return MakeLocalSocketPath(util::wide_to_utf8(id));
}

std::string MakeRunSocketPath(const std::string& first, const std::string& second) {
    return format_positional("/run/%1/%2", first, second);
}

boost::shared_ptr<CUnixSocketDev> AcceptLocalConnection(io::io_dev_t& device, uint32_t timeout_ms) {
    unsigned char bytes[guid::guid_t::kSize] = {};
    if (device.read(bytes, sizeof bytes) != sizeof bytes) {
        throw exc::runtime_exc_t("Failed to receive connection id");
    }
    const guid::guid_t id = guid::guid_t::FromBytes(bytes, sizeof bytes);
    return OpenLocalConnectionAsServer(socket_path_of(id), timeout_ms);
}

boost::shared_ptr<CUnixSocketDev> RequestLocalConnection(io::io_dev_t& device, uint32_t timeout_ms) {
    const guid::guid_t id = guid::guid_t::Create();
    unsigned char bytes[guid::guid_t::kSize] = {};
    id.ToBytesChecked(bytes, sizeof bytes);
    if (device.write(bytes, sizeof bytes) != sizeof bytes) {
        throw exc::runtime_exc_t("Failed to send connection id");
    }
    return OpenLocalConnectionAsClient(socket_path_of(id), timeout_ms);
}

}  // namespace posix
