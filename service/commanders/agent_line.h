// One line of the agent line protocol read from the agent's output, as io::read_line reads it
// (one byte per read, "\r" dropped, "\n" or a NUL byte ends the line, a line only when at least
// one character was stored), and in addition whether the stream has ended, so that a reader
// can tell an empty line from an agent that has gone.
#pragma once

#include <string>

#include "CommonLib/streams/io_dev.h"

namespace commanders {
namespace detail {

// True when a line of at least one character was read into `line`. `ended` is set when a read
// returned nothing (the end of the stream, or an interrupted pipe). Device errors pass through.
bool read_agent_line(io::io_dev_t& dev, std::string& line, bool& ended);

}  // namespace detail
}  // namespace commanders
