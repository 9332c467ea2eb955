// Test helper: a completion port that counts the errors stored into it, so that a test can tell
// how often a stop event (or the Ctrl-C action behind it) notified the port.
#pragma once

#include <atomic>
#include <exception>

#include "CommonLib/threads/completion_port.h"

namespace test_support {

class counting_port_t : public synch::completion_port_t {
public:
    void set_exception(const std::exception& error) override {
        ++stored;
        completion_port_t::set_exception(error);
    }
    std::atomic<int> stored{0};
};

}  // namespace test_support
