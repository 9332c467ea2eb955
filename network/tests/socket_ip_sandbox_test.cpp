// The IP socket's connect by host name, through the sandbox's private /etc/hosts with the host
// database limited to that file, so that no query leaves the machine.
#include <sys/socket.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "network/socket_ip.h"
#include "network/tests/net_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

using api::CSocketIP;
using test_support::tcp_listener_t;
using test_support::what_of;

// Inside the sandbox only (its /etc is a private copy).
void resolve_names_from_hosts_file_only() {
    std::ofstream("/etc/hosts", std::ios::app) << "\n127.0.0.1\tlocalhost\n";
    std::ofstream("/etc/nsswitch.conf", std::ios::trunc) << "hosts: files\n";
}

TEST(CSocketIPSandbox, ConnectsByHostNameAndNamesThePeerByIt) {
    if (!test_support::in_sandbox()) {
        return;
    }
    resolve_names_from_hosts_file_only();
    tcp_listener_t listener("127.0.0.1");
    const unsigned port = static_cast<unsigned>(listener.port());

    CSocketIP by_host(true);
    by_host.ConnectByHost("localhost", port);
    EXPECT_EQ(by_host.GetPeerAddress(), "localhost:" + std::to_string(port));
    ::close(listener.accept());

    // An unknown name is one more failure text; the next host connects.
    CSocketIP by_alias(true);
    by_alias.ConnectByAlias({"kavor-nowhere.test", "localhost"}, port);
    EXPECT_EQ(by_alias.GetPeerAddress(), "localhost:" + std::to_string(port));
    ::close(listener.accept());

    CSocketIP none(true);
    EXPECT_EQ(what_of([&] { none.ConnectByHost("kavor-nowhere.test", port); }),
              "Failed to resolve name: kavor-nowhere.test. Error: Name or service not known");
    EXPECT_EQ(
        what_of([&] { none.ConnectByAlias({"kavor-nowhere.test"}, port); }),
        "Cannot connect by alias. Error: Failed to resolve name: kavor-nowhere.test. Error: Name or service "
        "not known");
}

}  // namespace
