#include "CommonLib/logging/indent_storage.h"

#include <atomic>

namespace logging {
namespace {

struct counter_slot_t {
    uint64_t id;  // 0: free
    int32_t depth;
};

// Trivially destructible, so lines written by other thread-local destructors at thread exit
// still find valid storage. A slot is freed when its counter drops back to 0.
thread_local counter_slot_t t_slots[indent_storage_t::kMaxIndentedLogs];

std::atomic<uint64_t> g_next_id{1};

counter_slot_t* find_slot(uint64_t id) noexcept {
    for (counter_slot_t& slot : t_slots) {
        if (slot.id == id) {
            return &slot;
        }
    }
    return nullptr;
}

}  // namespace

indent_storage_t::indent_storage_t() noexcept : id_(g_next_id.fetch_add(1, std::memory_order_relaxed)) {}

int32_t get_indentation(const indent_storage_t& storage) noexcept {
    const counter_slot_t* slot = find_slot(storage.id());
    return slot != nullptr ? slot->depth : 0;
}

void increment_indentation(indent_storage_t& storage) noexcept {
    counter_slot_t* slot = find_slot(storage.id());
    if (slot == nullptr) {
        slot = find_slot(0);
        if (slot == nullptr) {
            return;  // every slot taken: the counter stays at 0
        }
        slot->id = storage.id();
        slot->depth = 0;
    }
    if (slot->depth < INT32_MAX) {
        ++slot->depth;
    }
}

void decrement_indentation(indent_storage_t& storage) noexcept {
    counter_slot_t* slot = find_slot(storage.id());
    if (slot == nullptr) {
        return;
    }
    if (--slot->depth <= 0) {
        slot->id = 0;
        slot->depth = 0;
    }
}

}  // namespace logging
