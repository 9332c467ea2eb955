// io::io_dev_pool_t: the connections that make up one logical RPC session, each a byte device
// identified by its connection GUID and tagged with its kind, "transport" (carries the session's
// traffic) or "traffic control" (a companion connection). The RPC transport pushes accepted and
// connected devices in, finds them by kind and splits off sub-pools of chosen connections:
//
//   auto pool = boost::make_shared<io::io_dev_pool_t>(owner, flags);
//   pool->add(id, socket_dev, io::io_dev_pool_t::kTransport);
//   boost::shared_ptr<io::io_dev_t> control = pool->find_traffic_control();   // empty if none
//
// The pool only stores and finds: it never reads, writes or closes its devices, and removing an
// entry does not end a device another holder uses. The owner is opaque to the pool.
//
// Thread-safety: any thread may use a pool; one recursive mutex guards the entries, so that an
// operation may call another while holding it. Two pools' mutexes are taken in the order source,
// then new (create_subset); contains_all never holds both.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"

namespace io {

// ---- Flag words ------------------------------------------------------------------------------
// A plain 32-bit word of flags, as a pool's flags argument.

// Stores 0 with release ordering.
void InitFlags(uint32_t& word);
// Whether any bit of `mask` is set.
bool TestFlags(const uint32_t& word, uint32_t mask);
// Sets the bits of `mask`.
void SetFlags(uint32_t& word, uint32_t mask);

class io_dev_pool_t {
public:
    static constexpr int32_t kTransport = 0;
    static constexpr int32_t kTrafficControl = 1;

    // An empty pool of `owner` (may be empty) with a copy of `flags`.
    io_dev_pool_t(boost::shared_ptr<void> owner, uint32_t flags);
    io_dev_pool_t(const io_dev_pool_t&) = delete;
    io_dev_pool_t& operator=(const io_dev_pool_t&) = delete;

    // Inserts the entry, or replaces the kind and device of the entry with that id.
    void add(const guid::guid_t& id, const boost::shared_ptr<io_dev_t>& device, int32_t kind);
    // The device of the first entry of that kind in id order; empty when there is none.
    boost::shared_ptr<io_dev_t> find_by_kind(int32_t kind) const;
    boost::shared_ptr<io_dev_t> find_traffic_control() const;
    size_t count_by_kind(int32_t kind) const;
    // Append the devices / ids of every entry of that kind, in id order.
    void get_devices_by_kind(int32_t kind, std::vector<boost::shared_ptr<io_dev_t>>& devices) const;
    void get_ids_by_kind(int32_t kind, std::vector<guid::guid_t>& ids) const;
    // Whether every id of `other` is here (true for an empty `other`).
    bool contains_all(const io_dev_pool_t& other) const;
    // Removes the first traffic-control entry in id order, if any; only one.
    void remove_traffic_control();
    void clear();
    // A new pool with the same owner and flags holding this pool's entries for exactly `ids`.
    // An id that is not here raises exc::runtime_exc_t "TCP connections pool does not contain
    // connection with ID '%1'." (the braced lower-case GUID); this pool is unchanged either way.
    boost::shared_ptr<io_dev_pool_t> create_subset(const std::set<guid::guid_t>& ids) const;

    boost::shared_ptr<void> get_owner() const { return owner_; }
    uint32_t get_flags() const { return flags_; }
    // "transport", "traffic control", or "unknown" for any other kind.
    static std::string get_kind_name(int32_t kind);

private:
    struct entry_t {
        int32_t kind;
        boost::shared_ptr<io_dev_t> device;
    };

    const boost::shared_ptr<void> owner_;
    const uint32_t flags_;
    mutable std::recursive_mutex mutex_;
    std::map<guid::guid_t, entry_t> entries_;  // guarded by mutex_
};

}  // namespace io
