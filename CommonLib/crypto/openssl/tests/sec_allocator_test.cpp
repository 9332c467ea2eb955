#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/sec_allocator.h"
#include "CommonLib/streams/array.h"

// Freed memory cannot be read afterwards, so this program replaces the global allocation
// functions with malloc and free and lets a test look at a watched block at the moment it is
// released. All forms are replaced together, so every pair stays matched for the sanitizers.
namespace {

void* g_watched = nullptr;
std::string g_released;  // the watched block's bytes when it was freed
size_t g_watched_size = 0;

void* allocate(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void release(void* p) noexcept {
    if (p != nullptr && p == g_watched) {
        g_released.assign(static_cast<const char*>(p), g_watched_size);
        g_watched = nullptr;
    }
    std::free(p);
}

}  // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

TEST(SecAllocator, WipesTheWholeBlockBeforeItIsFreed) {
    using secure_array_t = cnt::array_t<char, crypto::sec_allocator_t<char>>;
    {
        secure_array_t key;
        key.reserve(64);
        key.assign(40, 'k');  // the wipe covers the capacity, not only the used part
        std::memset(key.data() + 40, 'u', 24);
        g_watched = key.data();
        g_watched_size = key.capacity();
    }
    EXPECT_EQ(g_watched, nullptr) << "the block was not released";
    EXPECT_EQ(g_released, std::string(64, '\0'));

    // Growing moves the bytes and wipes the block left behind.
    secure_array_t grows(16, 's');
    g_watched = grows.data();
    g_watched_size = grows.capacity();
    grows.resize(4096, 't');
    EXPECT_EQ(g_watched, nullptr);
    EXPECT_EQ(g_released, std::string(16, '\0'));
    EXPECT_EQ(std::string(grows.begin(), grows.begin() + 16), std::string(16, 's'));

    // The ordinary array leaves its bytes behind: the check above is not vacuous.
    {
        std::vector<char> plain(8, 'p');
        g_watched = plain.data();
        g_watched_size = plain.capacity();
    }
    EXPECT_EQ(g_released, std::string(8, 'p'));
}

TEST(SecAllocator, InstancesAreInterchangeable) {
    const crypto::sec_allocator_t<char> a;
    crypto::sec_allocator_t<int> b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_THROW(b.allocate(static_cast<size_t>(-1)), std::bad_array_new_length);
    cnt::array_t<char, crypto::sec_allocator_t<char>> x(3, 'x'), y(5, 'y');
    x.swap(y);
    EXPECT_EQ(std::string(x.begin(), x.end()), "yyyyy");
}
