// The length-prefixed forms in which byte arrays and strings cross the system's connections
// (connection tokens, client names, JWTs, authentication results), on any binary stream:
//
//   blob form     u32 length word: bits 0-30 the value's length, bit 31 set when the stored bytes
//                 are raw-deflate compressed (always from 1024 bytes up, never below);
//                 u32 stored length; the stored bytes
//   plain string  u32 length; the bytes (no compression)
//
//   io::binary_stream_tt stream(dev);
//   io::write_string(stream, "AuthenticationProtocolV3");
//   const std::string answer = io::read_string(stream);
//
// All integers are little-endian. Narrow strings travel as their bytes, UTF-16 strings as their
// code units, two bytes each, low byte first. Every failure is an exception and a failed read
// leaves the stream inside the value, of no further use. A length read from the peer is checked
// against `max_size` before any memory is reserved for it, and the bytes are taken in pieces of
// at most 1 MiB, so memory follows what the peer really sends.
//
// The functions keep no state; a stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/text/guid.h"

namespace io {

// The largest value (stored or inflated) the readers accept unless told otherwise.
constexpr uint64_t kMaxBlobSize = 64ull * 1024 * 1024;
// Values of this many bytes and more are sent compressed.
constexpr uint64_t kBlobCompressionThreshold = 1024;

// Writes `value` in the blob form (the caller's array is not changed). A value of 4 GiB or more
// raises the cast error "Unable to cast value from [m] to [j]. Value: [%3]"; a short write
// "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).";
// compression errors are CZlibUtil's.
void write_blob(io_dev_redirector_t& stream, const boost::shared_ptr<cnt::array_t<char>>& value);
// Reads one blob: a new array with the value's bytes (exactly what the stored bytes inflate to,
// whatever the length word says). A short read raises "Failed to retrieve value from the binary
// stream: received less bytes (%1) than expected (%2)."; a stored length or a length word above
// `max_size` raises "The blob size (%1 bytes) exceeds the limit of %2 bytes."; inflation errors
// are CZlibUtil's.
boost::shared_ptr<cnt::array_t<char>> read_blob(io_dev_redirector_t& stream,
                                                uint64_t max_size = kMaxBlobSize);

// A narrow string as a blob.
void write_string(io_dev_redirector_t& stream, const std::string& text);
std::string read_string(io_dev_redirector_t& stream, uint64_t max_size = kMaxBlobSize);

// A UTF-8 text as a blob of UTF-16 code units (surrogate pairs above U+FFFF). Invalid UTF-8
// raises utfcpp's exceptions.
void write_utf16_string(io_dev_redirector_t& stream, const std::string& text);
// A blob of UTF-16 code units as UTF-8. An odd byte count raises exc::runtime_exc_t "Malformed
// UTF-16 compressed string"; a lone or reversed surrogate utfcpp's invalid-UTF-16 exception.
std::string read_utf16_string(io_dev_redirector_t& stream, uint64_t max_size = kMaxBlobSize);

// Writes `text` in the plain string form. A text of 4 GiB or more raises the cast error
// "Unable to cast value from [m] to [j]. Value: [%3]"; a short write "Failed to write value to
// the binary stream: written less bytes (%1) than expected (%2).".
void write_length_prefixed_string(io_dev_redirector_t& stream, const std::string& text);
// Reads the plain string form into `out`. A short length raises "Failed to retrieve value from
// the binary stream: received less bytes (%1) than expected (4)."; a length above `max_size`
// "The string size (%1 bytes) exceeds the limit of %2 bytes."; short bytes "Failed to retrieve
// string from the IO device: received less bytes (%1) than expected (%2).".
void read_length_prefixed_string(io_dev_redirector_t& stream, std::string& out,
                                 uint64_t max_size = kMaxBlobSize);

// A GUID in the plain string form of its text (ToAString, 38 bytes): 42 bytes on the stream. A
// short write raises "Failed to write value to the binary stream: written less bytes (%1) than
// expected (%2).".
void write_length_prefixed_string(io_dev_redirector_t& stream, const guid::guid_t& value);
// Reads that form into `out`: the plain string reader's failures, then the GUID parser's; `out`
// is changed only when both succeed.
void read_length_prefixed_string(io_dev_redirector_t& stream, guid::guid_t& out);

}  // namespace io
