#include "allocation_cap.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so reading them allocates nothing.
thread_local size_t t_cap = 0;  // 0: no cap
thread_local size_t t_largest_refused = 0;

using new_fn_t = void* (*)(std::size_t);

new_fn_t next_operator_new() {
    static const new_fn_t next = reinterpret_cast<new_fn_t>(dlsym(RTLD_NEXT, "_Znwm"));
    return next;
}

}  // namespace

void* operator new(std::size_t size) {
    if (t_cap != 0 && size > t_cap) {
        if (size > t_largest_refused) {
            t_largest_refused = size;
        }
        throw std::bad_alloc();
    }
    if (const new_fn_t next = next_operator_new()) {
        return next(size);
    }
    // No other definition to forward to: the C++ library's own behaviour.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

namespace test_support {

allocation_cap_t::allocation_cap_t(size_t max_bytes) : previous_(t_cap) {
    t_cap = max_bytes;
    t_largest_refused = 0;
}

allocation_cap_t::~allocation_cap_t() {
    t_cap = previous_;
}

size_t allocation_cap_t::largest_refused() const {
    return t_largest_refused;
}

}  // namespace test_support
