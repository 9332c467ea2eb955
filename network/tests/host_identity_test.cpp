// The host's names as the system gives them.
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "network/host_identity.h"

namespace {

TEST(HostIdentity, NamesComeFromUnameAndGethostname) {
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_EQ(io::net::GetLocalHostName(), system.nodename);
    EXPECT_EQ(io::net::GetLocalHostNameNoThrow(), system.nodename);
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof(name)), 0);
    EXPECT_EQ(io::net::GetSystemHostName(), name);
}

}  // namespace
