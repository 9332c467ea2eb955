// test_support::hqs_test_server_t: a stand-in for the central backup server on loopback, for the
// tests of the backup-server client. A real kRPC server takes each connection through the
// transport's preamble; from there on the stand-in speaks with code of its own: it reads the
// authentication tag and the exchange, answers the result, runs the TLS handshake as server
// (real OpenSSL, with a self-signed server certificate whose key signed the client certificate
// it hands out) and then reads command frames and answers them. For the token protocols
// ("JwtTokenAuthV1Tag", "TokenAuthV1") it runs the handshake right after the protocol name, sends
// the script's identity-service connection information (identity service only), reads the token
// and answers the result:
//
//   test_support::hqs_test_server_t server;
//   parameters->endpoint = server.endpoint();
//   ... client->ExecuteCommand(command) ...
//   server.received();    // every command it got, in order
//
// By default it answers "server" commands as a server of version 12.3.0.1 would
// ("GetHqsServerInfo", "StartHqsSession" with a new "sessionId", "StopHqsSession",
// "CloseConnect") and every other command with an empty success; it echoes "commandId". The
// script below changes that; set it before the client connects or from `on_command`, which
// runs on the connection's thread and decides the reply of each command.
//
// Threads: one per connection; the records and the script are guarded by one mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mtl/mtl_command_args.h"
#include "network/network_endpoint.h"

namespace test_support {

struct hqs_command_t {
    std::string class_name;
    std::string method;
    mtl::CMTLCommandArgs::ptr_t args;
    int connection = 0;  // the connection it came on, from 1
};

struct hqs_reply_t {
    enum kind_t {
        kAnswer,   // a successful result with `args` (plus "commandId" when the command had one)
        kFail,     // a result marked failed with `text`
        kHold,     // held back and sent after the reply of the next command (reverse order)
        kDrop,     // the connection is closed, nothing answered
        kSilence,  // nothing answered; the connection stays open until the client closes it
    };
    kind_t kind = kAnswer;
    mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    std::string text;
};

class hqs_test_server_t {
public:
    // What the stand-in does at each connection.
    struct script_t {
        // The "Result" attribute of the authentication answer.
        int auth_result = 0;
        // Nothing after the tag's acknowledge: the exchange is never answered.
        bool silent_after_tag = false;
        // The tag of the first `refuse_connections` connections is refused (acknowledge -2).
        int refuse_connections = 0;
        // "HQS Full version" (and "HQS version") of the server information.
        std::string full_version = "12.3.0.1";
        // "HQS compatibility flags"; left out when empty.
        std::string compatibility_flags;
        // The connection information document sent after the handshake of a "JwtTokenAuthV1Tag"
        // connection.
        std::string identity_info;
        // The reply to each command; empty: the default answers.
        std::function<hqs_reply_t(const hqs_command_t&)> on_command;
    };

    hqs_test_server_t();
    ~hqs_test_server_t();
    hqs_test_server_t(const hqs_test_server_t&) = delete;
    hqs_test_server_t& operator=(const hqs_test_server_t&) = delete;

    // 127.0.0.1 and the port.
    io::net::CNetworkEndpoint endpoint() const;
    // The client's certificate (signed by the server's key) and its key, PEM.
    std::string client_certificate_pem() const;
    std::string client_key_pem() const;
    // The server's own certificate, PEM.
    std::string server_certificate_pem() const;

    void set_script(script_t script);
    // The default answer to `command` under the current script.
    hqs_reply_t default_reply(const hqs_command_t& command) const;

    // The bytes read after the transport's preamble, up to the end of the exchange (for the token
    // protocols, up to the protocol name), of each connection in order.
    std::vector<std::string> auth_bytes() const;
    // The token blob of each "JwtTokenAuthV1Tag" or "TokenAuthV1" connection as it came over
    // TLS: u32 length word (bit 0x80000000: compressed), u32 stored length, stored bytes.
    std::vector<std::string> tokens() const;
    std::vector<hqs_command_t> received() const;
    int connections() const;

    struct state_t;

private:
    std::shared_ptr<state_t> state_;
    struct server_parts_t;
    std::unique_ptr<server_parts_t> parts_;
};

}  // namespace test_support
