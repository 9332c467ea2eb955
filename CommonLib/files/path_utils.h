// CPathUtils: static helpers on narrow (UTF-8) POSIX paths. No path is normalised and '/' is
// the only separator. Every operation that fails adds one context line naming "CPathUtils"
// and its operation to the exception and rethrows it:
//
//   if (CPathUtils::IsDirectory("/home/alice")) { ... }
//
// The operations keep no state; any thread may call them.
#pragma once

#include <string>

#include "CommonLib/files/file_type.h"

class CPathUtils {
public:
    // ---- Path text -----------------------------------------------------------------------

    // The text before the last '/' (a trailing '/' counts: "a/b/" gives "a/b"). When the only
    // '/' is the first character: "/", or "" with `empty_when_none`; without any '/': ".", or
    // "" with `empty_when_none`. Never fails.
    static std::string GetParentPath(const std::string& path, bool empty_when_none);

    // ---- Look-ups ------------------------------------------------------------------------

    // The type of the path itself (lstat: a link is not followed). A path that cannot be
    // examined, also a missing one, raises posix::errno_exc_t "lstat failed. Path: [%1]" with
    // errno, with the trace lines "Can't get info for file [%1]." and
    // "CPathUtils: Failed to get type of [%1]." added.
    static EFileType GetFileType(const std::string& path);
    // GetFileType(path) is a directory; a link to a directory is none. Fails as GetFileType.
    static bool IsDirectory(const std::string& path);
};
