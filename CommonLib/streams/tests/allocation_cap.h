// A cap on single allocations for the streams tests: while an allocation_cap_t lives, an
// operator new of more than its bytes on the same thread fails with std::bad_alloc instead of
// reserving the memory, so a test shows that a length read from a peer reserves nothing:
//
//   test_support::allocation_cap_t cap(64 << 20);
//   EXPECT_EQ(what_of([&] { blob->Read(stream); }), "...received less bytes (10) ...");
//
// The replaced operator new forwards every other allocation to the one it replaces (the
// sanitizer's or the C++ library's), so their checks stay in force.
#pragma once

#include <cstddef>

namespace test_support {

class allocation_cap_t {
public:
    explicit allocation_cap_t(size_t max_bytes);
    ~allocation_cap_t();
    allocation_cap_t(const allocation_cap_t&) = delete;
    allocation_cap_t& operator=(const allocation_cap_t&) = delete;

    // The largest allocation refused while this cap lived; 0 when none was.
    size_t largest_refused() const;

private:
    size_t previous_;
};

}  // namespace test_support
