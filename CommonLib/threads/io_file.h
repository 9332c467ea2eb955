// IIoFile: the file interface of the whole-file helpers: the path for messages, the size, and
// reading and writing at the current position. posix::posix_file_t (posix_file.h) implements it.
#pragma once

#include <cstdint>
#include <string>

class IIoFile {
public:
    virtual ~IIoFile() = default;
    // The path the file was opened with, UTF-8.
    virtual std::string get_path() const = 0;
    // The size in bytes (fstat).
    virtual uint64_t get_size() const = 0;
    // Writes all `count` bytes at the current position or throws.
    virtual void write(uint64_t count, const void* data) = 0;
    // Reads at the current position until `count` bytes are read or the end of the file is
    // reached; returns how many (0 at the end).
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
};
