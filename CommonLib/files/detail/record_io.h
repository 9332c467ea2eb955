// The pieces the binary forms of the file records are made of: little-endian words written and
// read exactly, 32-bit lengths checked to fit, and length-announced texts and byte blocks whose
// announced length is bounded before any memory is reserved for it. For the records' own code
// only (CommonLib/files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/streams/io_dev_redirector.h"

namespace util {
namespace detail {

// The largest text or byte block a record reader accepts (io::kMaxBlobSize).
extern const uint64_t kMaxRecordBlock;

// io::write_exact / io::read_exact of one word.
void write_u32(io::io_dev_redirector_t& stream, uint32_t value);
void write_u64(io::io_dev_redirector_t& stream, uint64_t value);
uint32_t read_u32(io::io_dev_redirector_t& stream);
uint64_t read_u64(io::io_dev_redirector_t& stream);

// The size as a 32-bit length; a size that does not fit raises exc::CRuntimeExcWithStack with
// the cast error "Unable to cast value from [%1] to [%2]. Value: [%3]".
uint32_t length32(uint64_t size);

// The bytes of a text or block (nothing for an empty one), written exactly.
void write_bytes(io::io_dev_redirector_t& stream, const void* data, uint64_t size);

// `length` bytes as a text. A length above kMaxRecordBlock raises exc::runtime_exc_t "The string
// size (%1 bytes) exceeds the limit of %2 bytes."; fewer bytes "Failed to retrieve string from
// the IO device: received less bytes (%1) than expected (%2).".
std::string read_text(io::io_dev_redirector_t& stream, uint32_t length);
// `length` bytes as a block. A length above kMaxRecordBlock raises exc::runtime_exc_t "The blob
// size (%1 bytes) exceeds the limit of %2 bytes."; fewer bytes "Failed to retrieve value from the
// binary stream: received less bytes (%1) than expected (%2).".
std::vector<uint8_t> read_block(io::io_dev_redirector_t& stream, uint32_t length);

}  // namespace detail
}  // namespace util
