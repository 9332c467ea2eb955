// MakeTempFileName: a new unique path under "/tmp" whose file name is a freshly generated GUID
// in its braced lower-case text form; nothing is created:
//
//   MakeTempFileName();   // L"/tmp/{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}"
//
// The name is unique, not secret and not reserved: a caller creates the file with O_EXCL (and
// O_NOFOLLOW) so that a file someone else placed there first is refused instead of used.
// Safe in any thread.
#pragma once

#include <string>

std::wstring MakeTempFileName();
