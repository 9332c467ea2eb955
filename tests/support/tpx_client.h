// test_support::tpx_client_t: a client of the service's command server made of the system's own
// pieces, as the central backup server calls it: the kRPC connection of an MTL session
// (reconnects off, connection type 0), the "CERT" tag and its acknowledge, the client
// certificate's SHA-1 fingerprint as UTF-16 text, the TLS handshake with the client's
// certificate and key that accepts only the server whose fingerprint is pinned, then MTL
// command frames: "Transport"/"DoRpc" calls and "FinishSession".
//
//   test_support::tpx_client_options_t options;
//   options.port = 6960;
//   options.certificate_path = "client.pem";
//   options.key_path = "client.key";
//   options.server_fingerprint = "3F0A...";           // kavortpx --get-fingerprint
//   test_support::tpx_client_t client(options);
//   const auto answer = client.do_rpc("GetVersion", test_support::make_rpc_args({}));
//   // answer.rpc_result: "<OutputArguments><succeeded value=\"true\" />..."
//   client.finish_session();
//
// Failures throw the system's exceptions (the connecter's, a refused tag, the TLS handshake's;
// a server whose certificate is not the pinned one fails the handshake, "certificate verify
// failed"). One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace crypto {
namespace openssl {
class CSslContext;
}  // namespace openssl
}  // namespace crypto

namespace mtl {
namespace utility {
class CMtlToBinaryAdapterStream;
}  // namespace utility
}  // namespace mtl

namespace test_support {

class tls_session_keeper_t;

struct tpx_client_options_t {
    std::string host = "127.0.0.1";
    uint16_t port = 6960;
    std::string certificate_path;    // the client's certificate, PEM
    std::string key_path;            // its private key, PEM
    std::string server_fingerprint;  // SHA-1 of the server's certificate, hex (any case)
    // When set, the TLS session it keeps is offered and the one the server hands out kept
    // (tls_session_keeper.h), as a client that resumes its sessions does; not owned.
    tls_session_keeper_t* session = nullptr;
};

// One "DoRpc" answer: a failed command's exception text, else the "rpcResult" text.
struct tpx_answer_t {
    bool failed = false;
    std::string exception;
    std::string rpc_result;
};

class tpx_client_t {
public:
    explicit tpx_client_t(const tpx_client_options_t& options);
    ~tpx_client_t();
    tpx_client_t(const tpx_client_t&) = delete;
    tpx_client_t& operator=(const tpx_client_t&) = delete;

    // "DoRpc" of "Transport" with "rpcMethod" and "rpcArgs" (an "InputArguments" text).
    tpx_answer_t do_rpc(const std::string& method, const std::wstring& rpc_args);
    // "FinishSession"; the server then closes the session.
    void finish_session();

private:
    boost::shared_ptr<crypto::openssl::CSslContext> context_;
    boost::shared_ptr<io::io_dev_t> tls_;
    boost::shared_ptr<mtl::utility::CMtlToBinaryAdapterStream> stream_;
};

// An "InputArguments" text of `items`, each "name=value" (a text argument), "name=[a,b,...]"
// (an array; "[]" is empty) or "name=@path" (the file's bytes as the text). "keyBytes" goes
// scrambled as the service reads it: with `secured_value_key`, empty for the built-in key.
// exc::runtime_exc_t "Argument '<item>' is not name=value." for an item without "=", and the
// file's error for an unreadable "@path".
std::wstring make_rpc_args(const std::vector<std::string>& items, const std::string& secured_value_key = "");

// Whether the "rpcResult" text says the call failed: "succeeded" other than "true", or a text
// that is no "OutputArguments" document. Answers without "succeeded" ("GetVersion") do not.
bool rpc_result_reports_failure(const std::string& rpc_result);

}  // namespace test_support
