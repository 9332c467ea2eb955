// The compatibility handshake: two peers on a fresh binary connection agree on a feature set
// before anything else. Each sends an 8-byte hello (a magic number and its feature bits), each
// takes the AND of both masks, and the server confirms with a 4-byte answer:
//
//   const uint32_t shared = CheckCompatibilityAsServer(dev);   // on the accepting side
//   const uint32_t shared = CheckCompatibilityAsClient(dev);   // on the connecting side
//
// Hello, 8 bytes little-endian: magic 0x5AAF (bytes 0-1), 0 (bytes 2-3), feature mask (bytes
// 4-7; this side sends 0x1F). A peer whose bytes 0-1 are not the magic is an older peer that sent
// its version instead (four u16 parts, major first); it is served in legacy mode with no shared
// features. Answer, 4 bytes little-endian: the server sends 1; a client takes 0 as a rejection.
//
// Hellos and answers move exactly: a peer that sends or takes fewer bytes fails the check with
// "Failed to retrieve value from the binary stream: received less bytes (%1) than expected
// (%2)." or "Failed to write value to the binary stream: written less bytes (%1) than expected
// (%2).". Every failure gets the trace line "Compatibility check failed."; the connection is then
// the caller's to close. Log lines go to the general section. No state: any thread may run a
// check on a connection of its own.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

// The features this side offers.
constexpr uint32_t kCompatibilityFeatures = 0x1F;

// Reads the client's hello, sends its own, logs the outcome ("Client is supported in current
// mode. Server features: [%1], client features: [%2], shared features: [%3]" with the masks as
// "0x" and 8 hex digits, or the error "Client [%1] is supported in legacy mode" with the older
// client's version), sends the answer 1 and returns the shared mask (0 in legacy mode).
uint32_t CheckCompatibilityAsServer(const boost::shared_ptr<io::io_dev_t>& device);

// Sends its hello, reads the server's, logs the outcome ("Server features: [%1], client
// features: [%2], shared features: [%3]" in decimal, or the error "Legacy server version: [%1]"),
// reads the answer and returns the shared mask (0 in legacy mode). An answer of 0 writes the
// warning "Server unexpectedly rejected support of current protocol version. Continuing
// anyway...", sends 1 and returns 0.
uint32_t CheckCompatibilityAsClient(const boost::shared_ptr<io::io_dev_t>& device);
