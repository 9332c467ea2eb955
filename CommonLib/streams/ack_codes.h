// Acknowledge codes: the accepting side of a connection set-up answers each step with one
// acknowledge, and the connecting side turns a negative one into its own exception:
//
//   // accepting side                         // connecting side
//   SendPositiveAck(stream);                  io::write_string(stream, token);
//   ...                                       ReceiveAck(stream);   // throws the remote's error
//   SendNegativeAckFromException(stream, e.what());
//
// Wire form (little-endian): an i32 code; -1 positive, nothing follows; -2 negative and -3
// already exists, followed by the message; -4 negative with an error code, followed by the i32
// error code and the message. The message is the plain string form (u32 length, the bytes).
//
// The waiting senders block the calling thread for 2000 ms after the last byte, through the
// `sleep` they are given (synch::sleep_ms unless a test records it instead). The logging senders
// are meant for exception handlers: a broken stream is logged on "dmn" as the error "Failed to
// send negative acknowledge." with the exception, never thrown (and then nothing waits).
// Nothing here locks; a stream is used by the thread that serves its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/text/process_basics.h"

// How a waiting sender waits the given milliseconds.
using ack_sleep_t = std::function<void(int32_t)>;

// ---- Accepting side --------------------------------------------------------------------------
// A message longer than 4 GiB raises the cast error "Unable to cast value from [m] to [j]. Value:
// [%3]" (after the code has been written); short writes are the exact-write texts.

// -1. A failure gets the trace line "Failed to send positive acknowledge.".
void SendPositiveAck(io::io_dev_redirector_t& stream);
// -2 / -2 then 2000 ms / -3. A failure gets the message line "Failed to send negative acknowledge.".
void SendNegativeAck(io::io_dev_redirector_t& stream, const std::string& message);
void SendNegativeAckAndWait(io::io_dev_redirector_t& stream, const std::string& message,
                            const ack_sleep_t& sleep = &synch::sleep_ms);
void SendAlreadyExistsAck(io::io_dev_redirector_t& stream, const std::string& message);
// -2 / -4 with `error_code`, then 2000 ms; a failure is logged, never thrown.
void SendNegativeAckFromException(io::io_dev_redirector_t& stream, const std::string& message,
                                  const ack_sleep_t& sleep = &synch::sleep_ms) noexcept;
void SendNegativeAckWithCode(io::io_dev_redirector_t& stream, const std::string& message, int32_t error_code,
                             const ack_sleep_t& sleep = &synch::sleep_ms) noexcept;

// ---- Connecting side -------------------------------------------------------------------------
// Short reads are the exact-read and string-read texts ("Failed to retrieve value from the
// binary stream: received less bytes (%1) than expected (%2).", ...).

// Returns for -1; throws exc::CRemoteExc (message; code 0) for -2, exc::CAlreadyExistsExc
// (message) for -3, exc::CRemoteExc (message, error code) for -4, and exc::runtime_exc_t
// "Unknown acknowledge code: [%1]." (signed) for any other code.
void ReceiveAck(io::io_dev_redirector_t& stream);
// True for -1; for -2, -3 and -4 stores the exception ReceiveAck would throw in `error` and
// returns false. Any other code throws "Unknown acknowledge code: [%1]." with the code as an
// unsigned 32-bit number.
bool TryReceiveAck(io::io_dev_redirector_t& stream, boost::shared_ptr<exc::exc_base_t>& error);
// True for -1; false with the message in `text` for -2 and -3, and with `error_code` too for -4.
// Any other code: false with `text` = "Unknown acknowledge code: [%1]." (signed); nothing thrown
// for it.
bool ReceiveAckText(io::io_dev_redirector_t& stream, std::string& text, int32_t& error_code);
