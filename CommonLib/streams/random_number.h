// Random numbers for timing jitter and random bytes; not for keys or other secrets:
//
//   const int extra = GetRandomNumber(0, 300);      // 0..299 seconds added to a wait limit
//   unsigned char salt[16];
//   FillRandomBytes(salt, sizeof salt);
//
// GetRandomNumber mixes three values of the C library generator (srand seeded once with the time
// in seconds); the bytes come from one process-wide 32-bit Mersenne Twister seeded once from the
// standard library's random device. Any thread may call them. A range with b <= a (or n <= 0) is
// the caller's error and gives no defined result.
#pragma once

#include <cstddef>
#include <cstdint>

// A number in [0, n).
int32_t GetRandomNumber(int32_t n);
// A number in [a, b).
int32_t GetRandomNumber(int32_t a, int32_t b);
// A number in [a, b), from 64 mixed bits.
uint64_t GetRandomNumber(uint64_t a, uint64_t b);
// Fills `length` bytes at `buffer`, each uniform in 0..255; returns 0. Calls are serialised.
int FillRandomBytes(void* buffer, size_t length);
// One value of std::random_device("default").
uint32_t GetRandomSeed();
