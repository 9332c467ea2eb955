// logging::line_kind_t: the kind of a log record. Warnings and errors are always written
// without indentation and carry their tag ("WARN|", "ERR |") on the first line.
#pragma once

namespace logging {

enum class line_kind_t : unsigned {
    verbose = 1,
    info = 2,
    warning = 3,
    error = 4,
};

}  // namespace logging
