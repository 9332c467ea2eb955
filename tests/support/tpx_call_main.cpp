// tpx-call: one "DoRpc" call to the service's command server through test_support::tpx_client_t,
// then "FinishSession". Prints the "rpcResult" text and exits 0, or 1 when its "succeeded" is
// not "true"; a failed command or connection prints the reason on standard error and exits 1;
// a wrong command line exits 2.
//
//   tpx-call --port 6960 --cert client.pem --key client.key --fingerprint 3F0A... GetVersion
//   tpx-call ... GetShareInfo dataset=tank/t1
//   tpx-call ... CreateShare dataset=tank/t1 clientHosts=[host1,host2] mountPoint=/srv/t1
//   tpx-call ... RemoveShare shareId={...} withBackups=true
//   tpx-call ... --secured-value-key KEY SetDorvexAuthClient endpoints=[host:443] certBytes=@c.pem
//   keyBytes=@c.key
//
// "keyBytes" goes scrambled with KEY, the service's SecuredValueKey (the built-in key without
// --secured-value-key).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CommonLib/text/integer_parsing.h"
#include "tests/support/tpx_client.h"

namespace {

int usage() {
    std::cerr
        << "Usage: tpx-call [--host HOST] --port PORT --cert CERT.pem --key KEY.pem --fingerprint SHA1\n"
           "                [--secured-value-key KEY] METHOD [name=value | name=[a,b] | name=@file]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A server that closes the connection gives a failed write, not a killed program.
    std::signal(SIGPIPE, SIG_IGN);
    test_support::tpx_client_options_t options;
    std::string secured_value_key;
    std::string method;
    std::vector<std::string> items;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--host" && has_value) {
            options.host = argv[++i];
        } else if (argument == "--port" && has_value) {
            try {
                const int port = util::str_to_int(argv[++i]);
                if (port <= 0 || port > 65535) {
                    return usage();
                }
                options.port = static_cast<uint16_t>(port);
                port_given = true;
            } catch (const std::exception&) {
                return usage();
            }
        } else if (argument == "--cert" && has_value) {
            options.certificate_path = argv[++i];
        } else if (argument == "--key" && has_value) {
            options.key_path = argv[++i];
        } else if (argument == "--fingerprint" && has_value) {
            options.server_fingerprint = argv[++i];
        } else if (argument == "--secured-value-key" && has_value) {
            secured_value_key = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            return usage();
        } else if (method.empty()) {
            method = argument;
        } else {
            items.push_back(argument);
        }
    }
    if (method.empty() || !port_given || options.certificate_path.empty() || options.key_path.empty() ||
        options.server_fingerprint.empty()) {
        return usage();
    }
    try {
        const std::wstring args = test_support::make_rpc_args(items, secured_value_key);
        test_support::tpx_client_t client(options);
        const test_support::tpx_answer_t answer = client.do_rpc(method, args);
        if (answer.failed) {
            std::cerr << "tpx-call: " << method << " failed: " << answer.exception << "\n";
            return 1;
        }
        std::cout << answer.rpc_result << std::endl;
        client.finish_session();
        return test_support::rpc_result_reports_failure(answer.rpc_result) ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "tpx-call: " << e.what() << "\n";
        return 1;
    }
}
