// Size-based rotation of a log file receiver: when the file has reached the size limit of
// logging::log_file_settings_t, its content goes into the gzip archive <path>.gz, the older
// archives move one step down the numbered chain (<name>.<i>.log.gz, the oldest deleted), and
// the file is emptied in place (same descriptor, lock and name). The archive is written as
// <path>.gz.part first; the chain moves and the archive takes its name only once it is whole,
// so a rotation that fails (a full disk) keeps every archive and leaves no part behind:
//
//   if (logging::rotate_log_file(receiver)) { ... the file is empty, the archives moved ... }
//
// The log object (log.h) runs it every 1000 records while its rotation flag is on, under its
// mutex; the log set-up runs it once on a freshly opened file.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"

namespace logging {

// Rotates `receiver` when max_size is not 0 and its size is at least max_size; true when it
// did. The archive is created new (O_EXCL, O_NOFOLLOW: a link is never followed) with mode
// 0664 and written at compression level 9; once it is closed without error the chain is aged,
// the archive renamed into place, and only then the receiver emptied. Any failure is rethrown
// with the trace line "Unable to validate log size limit. Log path: [%1]."; the log file then
// keeps its content, and the chain is as it was unless the ageing itself failed part way.
bool rotate_log_file(const boost::shared_ptr<receiver::log_file_t>& receiver);
// The same; every std::exception swallowed.
void rotate_log_file_quietly(const boost::shared_ptr<receiver::log_file_t>& receiver) noexcept;

}  // namespace logging
