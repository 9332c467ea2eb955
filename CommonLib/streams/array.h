// cnt::array_t: the system's contiguous, growable array (begin, end and capacity, like a
// vector). cnt::array_t<char> is the byte array that blobs, buffers and messages are made of;
// it is created and handed over in a boost::shared_ptr:
//
//   auto blob = boost::make_shared<cnt::array_t<char>>(size);
//
// The allocator parameter lets key material use a wiping allocator with the same type shape.
// Not synchronised: one holder changes it at a time.
#pragma once

#include <memory>
#include <vector>

namespace cnt {

template <typename T, typename Alloc = std::allocator<T>>
class array_t : public std::vector<T, Alloc> {
public:
    using std::vector<T, Alloc>::vector;

    array_t() = default;
};

}  // namespace cnt
