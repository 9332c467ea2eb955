// test_support::identity_service_t: the identity-service stand-in (identity_service_stand_in.py,
// HTTPS over TLS 1.2) run as a child process on a loopback port for one test:
//
//   test_support::identity_service_t service(folder.path(), script_json, cert_pem, key_pem);
//   client.Get(..., service.url("/x"));        // "https://127.0.0.1:<port>/x"
//   service.request_log();                      // one JSON line per request received
//
// The script (a JSON text, see the stand-in's documentation) is written into `folder` beside
// the certificate, the key and the request log. The constructor returns once the server listens;
// the destructor kills it and waits for it. Every request is in the log before its answer is
// sent, so a test reads it once the client has its answer. Failures to start throw
// std::runtime_error. One thread uses an object.
#pragma once

#include <sys/types.h>
#include <string>

namespace test_support {

class identity_service_t {
public:
    identity_service_t(const std::string& folder, const std::string& script_json, const std::string& cert_pem,
                       const std::string& key_pem);
    ~identity_service_t();
    identity_service_t(const identity_service_t&) = delete;
    identity_service_t& operator=(const identity_service_t&) = delete;

    int port() const { return port_; }
    // "https://<host>:<port>" followed by `path`.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    // The request log so far: one JSON object per line ("method", "target", "headers" as
    // [name, value] pairs in order, "body").
    std::string request_log() const;

private:
    std::string log_path_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace test_support
