#include "CommonLib/files/inotify_event.h"

#include <sys/inotify.h>

#include <utility>

namespace posix {
namespace inotify {

CInotifyEvent::CInotifyEvent(int32_t watch_descriptor, uint32_t mask, std::string name)
    : watch_descriptor_(watch_descriptor), mask_(mask), name_(std::move(name)) {}

bool CInotifyEvent::IsAccess() const {
    return (mask_ & IN_ACCESS) != 0;
}
bool CInotifyEvent::IsModify() const {
    return (mask_ & IN_MODIFY) != 0;
}
bool CInotifyEvent::IsAttrib() const {
    return (mask_ & IN_ATTRIB) != 0;
}
bool CInotifyEvent::IsClose() const {
    return (mask_ & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
}
bool CInotifyEvent::IsOpen() const {
    return (mask_ & IN_OPEN) != 0;
}
bool CInotifyEvent::IsMove() const {
    return (mask_ & (IN_MOVED_FROM | IN_MOVED_TO)) != 0;
}
bool CInotifyEvent::IsCreate() const {
    return (mask_ & IN_CREATE) != 0;
}
bool CInotifyEvent::IsDelete() const {
    return (mask_ & IN_DELETE) != 0;
}
bool CInotifyEvent::IsDeleteSelf() const {
    return (mask_ & IN_DELETE_SELF) != 0;
}
bool CInotifyEvent::IsMoveSelf() const {
    return (mask_ & IN_MOVE_SELF) != 0;
}
bool CInotifyEvent::IsUnmount() const {
    return (mask_ & IN_UNMOUNT) != 0;
}
bool CInotifyEvent::IsIgnored() const {
    return (mask_ & IN_IGNORED) != 0;
}
bool CInotifyEvent::IsDir() const {
    return (mask_ & IN_ISDIR) != 0;
}

uint16_t intersect_flags(uint32_t first, uint32_t second) {
    return static_cast<uint16_t>(first & second);
}

uint16_t unite_flags(uint32_t first, uint32_t second) {
    return static_cast<uint16_t>(first | second);
}

}  // namespace inotify
}  // namespace posix
