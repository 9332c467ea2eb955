// posix::inotify::CInotifyEvent: one file-system event as the inotify interface reports it (the
// watch, its event bits and the name of the entry it concerns), handed by
// posix::inotify::CInotifyMonitor (inotify_monitor.h) to its handler:
//
//   void handle_event(const boost::shared_ptr<posix::inotify::CInotifyEvent>& event) override {
//       if (event->IsCreate() && !event->IsDir()) { ... event->GetName() ... }
//   }
//
// Immutable: any thread may read one.
#pragma once

#include <cstdint>
#include <string>

namespace posix {
namespace inotify {

class CInotifyEvent {
public:
    // `name`: the entry's name; empty for an event on the watched object itself.
    CInotifyEvent(int32_t watch_descriptor, uint32_t mask, std::string name);

    int32_t GetWatchDescriptor() const { return watch_descriptor_; }
    uint32_t get_mask() const { return mask_; }
    const std::string& GetName() const { return name_; }

    // Each true when the named bits are set in the mask.
    bool IsAccess() const;      // IN_ACCESS
    bool IsModify() const;      // IN_MODIFY
    bool IsAttrib() const;      // IN_ATTRIB
    bool IsClose() const;       // IN_CLOSE_WRITE or IN_CLOSE_NOWRITE
    bool IsOpen() const;        // IN_OPEN
    bool IsMove() const;        // IN_MOVED_FROM or IN_MOVED_TO
    bool IsCreate() const;      // IN_CREATE
    bool IsDelete() const;      // IN_DELETE
    bool IsDeleteSelf() const;  // IN_DELETE_SELF
    bool IsMoveSelf() const;    // IN_MOVE_SELF
    bool IsUnmount() const;     // IN_UNMOUNT
    bool IsIgnored() const;     // IN_IGNORED
    bool IsDir() const;         // IN_ISDIR

private:
    int32_t watch_descriptor_;
    uint32_t mask_;
    std::string name_;
};

// The bits set in both / in either flag word, cut to their low 16 bits.
uint16_t intersect_flags(uint32_t first, uint32_t second);
uint16_t unite_flags(uint32_t first, uint32_t second);

}  // namespace inotify
}  // namespace posix
