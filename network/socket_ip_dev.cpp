/*
 * Passes byte-device reads and writes to a shared socket, whose transfers move the whole size or
 * throw, so the requested size can be returned as the count.
 */
#include "network/socket_ip_dev.h"

#include <utility>

#include "CommonLib/errors/range_cast.h"

namespace api {

CSocketIPDev::CSocketIPDev(boost::shared_ptr<CSocketIP> socket) : socket_(std::move(socket)) {}

CSocketIPDev::~CSocketIPDev() = default;

uint64_t CSocketIPDev::read(void* buffer, uint64_t size) {
    socket_->Recv(buffer, range_cast<size_t>(size), 0);
    return size;
}

uint64_t CSocketIPDev::write(const void* buffer, uint64_t size) {
    socket_->Send(buffer, range_cast<size_t>(size), 0);
    return size;
}

}  // namespace api
