#include "service/commanders/agent_line.h"

namespace commanders {
namespace detail {

bool read_agent_line(io::io_dev_t& dev, std::string& line, bool& ended) {
    line.clear();
    ended = false;
    for (;;) {
        char c = 0;
        // One byte per read: nothing after the line end may be taken from the pipe.
        if (dev.read(&c, 1) != 1) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\0') {
            break;
        }
        if (c != '\r') {
            line.push_back(c);
        }
    }
    return !line.empty();
}

}  // namespace detail
}  // namespace commanders
