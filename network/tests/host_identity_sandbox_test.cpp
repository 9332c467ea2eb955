// The host's plain and canonical names and its domain, in a child with a host name of its own
// (a UTS namespace) that the sandbox's private /etc/hosts resolves, or does not.
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "network/host_identity.h"
#include "network/tests/net_test_support.h"
#include "tests/support/sandbox.h"

namespace {

const char kNodeLine[] = "127.0.0.7\tkavor-node.backup.example kavor-node";

// In the child: its own host name `name`, looked up in /etc/hosts only.
std::string become_host(const char* name) {
    if (::unshare(CLONE_NEWUTS) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    if (::sethostname(name, std::strlen(name)) != 0) {
        return std::string("sethostname: ") + std::strerror(errno);
    }
    std::ofstream("/etc/hosts", std::ios::app) << "\n" << kNodeLine << "\n";
    std::ofstream("/etc/nsswitch.conf", std::ios::trunc) << "hosts: files\n";
    return std::string();
}

std::string expect_names(const char* name, const std::string& canonical, const std::string& domain) {
    std::string complaint = become_host(name);
    if (!complaint.empty()) {
        return complaint;
    }
    if (io::net::GetHostName() != name || io::net::GetHostName(false) != name) {
        return "plain: " + io::net::GetHostName();
    }
    if (io::net::GetHostName(true) != canonical) {
        return "canonical: " + io::net::GetHostName(true);
    }
    if (io::net::GetDomainName() != domain) {
        return "domain: " + io::net::GetDomainName();
    }
    return std::string();
}

TEST(HostIdentitySandbox, TheCanonicalNameAndItsDomainComeFromResolution) {
    test_support::sandbox_options_t options;
    options.init = test_support::sandbox_init_t::kNone;
    if (!test_support::in_sandbox(options)) {
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(test_support::exit_with(
                    [] { return expect_names("kavor-node", "kavor-node.backup.example", "backup.example"); }),
                testing::ExitedWithCode(0), "");
    // A name that does not resolve stays plain and has no domain.
    EXPECT_EXIT(test_support::exit_with([] { return expect_names("kavor-unlisted", "kavor-unlisted", ""); }),
                testing::ExitedWithCode(0), "");
}

}  // namespace
