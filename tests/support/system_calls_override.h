// Replaces entries of the file layer's system-call table (CommonLib/files/system_calls.h) for
// the life of the object and puts the whole table back afterwards, so a test can make a call
// fail as only NFS makes it fail and count the attempts:
//
//   test_support::system_calls_override_t calls;
//   calls->stat = [](const char*, struct stat*) { errno = 512; return -1; };
//
// Use it only while the test's own thread is the one making file calls.
#pragma once

#include "CommonLib/files/system_calls.h"

namespace test_support {

class system_calls_override_t {
public:
    system_calls_override_t() : saved_(posix::system_calls()) {}
    ~system_calls_override_t() { posix::system_calls() = saved_; }
    system_calls_override_t(const system_calls_override_t&) = delete;
    system_calls_override_t& operator=(const system_calls_override_t&) = delete;

    posix::system_calls_t* operator->() const { return &posix::system_calls(); }

private:
    const posix::system_calls_t saved_;
};

}  // namespace test_support
