#include "CommonLib/streams/random_number.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

namespace {

std::atomic<bool> g_rand_seeded{false};

uint32_t rotate_left(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

uint32_t mixed_value() {
    if (!g_rand_seeded.load(std::memory_order_relaxed)) {
        // Two threads may both seed on first use; either seed serves.
        std::srand(static_cast<unsigned int>(std::time(nullptr)));
        g_rand_seeded.store(true, std::memory_order_relaxed);
    }
    uint32_t x = 0;
    for (int i = 0; i < 3; ++i) {
        x = rotate_left(x ^ static_cast<uint32_t>(std::rand()), 10);
    }
    return x;
}

}  // namespace

int32_t GetRandomNumber(int32_t n) {
    return static_cast<int32_t>(mixed_value() % static_cast<uint32_t>(n));
}

int32_t GetRandomNumber(int32_t a, int32_t b) {
    const uint32_t range = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
    return static_cast<int32_t>(static_cast<uint32_t>(a) + mixed_value() % range);
}

uint64_t GetRandomNumber(uint64_t a, uint64_t b) {
    const uint64_t high = mixed_value();
    const uint64_t low = mixed_value();
    return a + ((high << 32) | low) % (b - a);
}

int FillRandomBytes(void* buffer, size_t length) {
    static std::mt19937 twister(GetRandomSeed());
    // The twister's state is shared by every caller.
    static std::mutex mutex;
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<unsigned char>(byte(twister));
    }
    return 0;
}

uint32_t GetRandomSeed() {
    std::random_device device("default");
    return device();
}
