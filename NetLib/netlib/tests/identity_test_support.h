// Helpers of the identity tests: a CA and the identity-service stand-in's certificate made at
// test time, the stand-in started with a script, and its request log read back:
//
//   test_support::identity_pki_t pki;                       // leaf for "localhost" and 127.0.0.1
//   test_support::identity_service_t service(folder.path(), script, pki.leaf_pem(), pki.key_pem());
//   auto requests = test_support::read_requests(service);    // in the order received
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <cpprest/json.h>
#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "tests/support/identity_service.h"
#include "tests/support/test_certificates.h"

namespace test_support {

// A CA and a server certificate it issued for the given names and addresses.
class identity_pki_t {
public:
    explicit identity_pki_t(std::vector<std::string> dns_names = {"localhost"},
                            std::vector<std::string> ip_addresses = {"127.0.0.1", "::1"})
        : ca_("Identity Test CA") {
        CertSpec spec;
        spec.common_name = "identity service";
        spec.dns_names = std::move(dns_names);
        spec.ip_addresses = std::move(ip_addresses);
        spec.extended_key_usage = "serverAuth";
        leaf_ = std::make_unique<TestIdentity>(ca_.IssueIdentity(spec));
    }
    // The CA as the system's certificate type, the extra trust the clients get.
    boost::shared_ptr<crypto::openssl::CX509> ca_cert() const {
        return crypto::openssl::CX509::CreateFromPem(ca_.Cert().Pem());
    }
    std::string leaf_pem() const { return leaf_->cert.Pem(); }
    std::string key_pem() const { return leaf_->key.PrivatePem(); }

private:
    TestCa ca_;
    std::unique_ptr<TestIdentity> leaf_;
};

struct recorded_request_t {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first field named `name` (exact case), or "<none>".
    std::string header(const std::string& name) const {
        for (const auto& field : headers) {
            if (field.first == name) {
                return field.second;
            }
        }
        return "<none>";
    }
};

inline std::vector<recorded_request_t> read_requests(const identity_service_t& service) {
    std::vector<recorded_request_t> requests;
    const std::string log = service.request_log();
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end;
        const web::json::value line = web::json::value::parse(log.substr(start, end - start));
        recorded_request_t request;
        request.method = line.at("method").as_string();
        request.target = line.at("target").as_string();
        request.body = line.at("body").as_string();
        for (const auto& field : line.at("headers").as_array()) {
            request.headers.emplace_back(field.at(0).as_string(), field.at(1).as_string());
        }
        requests.push_back(std::move(request));
        start = end + 1;
    }
    return requests;
}

// A static route answering with the given responses in turn: {status, reason, body} and
// optional header fields.
struct scripted_response_t {
    scripted_response_t(int status_, std::string reason_, std::string body_,
                        std::vector<std::pair<std::string, std::string>> headers_ = {})
        : status(status_), reason(std::move(reason_)), body(std::move(body_)), headers(std::move(headers_)) {}

    int status;
    std::string reason;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline web::json::value static_route(const std::vector<scripted_response_t>& responses) {
    web::json::value list = web::json::value::array();
    size_t i = 0;
    for (const auto& response : responses) {
        web::json::value item;
        item["status"] = response.status;
        item["reason"] = web::json::value::string(response.reason);
        item["body"] = web::json::value::string(response.body);
        web::json::value fields = web::json::value::array();
        size_t j = 0;
        for (const auto& field : response.headers) {
            web::json::value pair = web::json::value::array();
            pair[0] = web::json::value::string(field.first);
            pair[1] = web::json::value::string(field.second);
            fields[j++] = pair;
        }
        item["headers"] = fields;
        list[i++] = item;
    }
    web::json::value route;
    route["responses"] = list;
    return route;
}

// A script of `routes` (target, route) on `address`.
inline std::string service_script(const std::vector<std::pair<std::string, web::json::value>>& routes,
                                  const std::string& address = "127.0.0.1") {
    web::json::value script;
    script["address"] = web::json::value::string(address);
    web::json::value all = web::json::value::object();
    for (const auto& route : routes) {
        all[route.first] = route.second;
    }
    script["routes"] = all;
    return script.serialize();
}

}  // namespace test_support
