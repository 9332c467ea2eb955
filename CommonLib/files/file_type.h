// EFileType: the type of a file-system object as lstat sees it (a link is never followed).
// The numbers are part of the system's records and messages.
#pragma once

#include <cstdint>

enum EFileType : int32_t {
    EFileTypeRegular = 0,
    EFileTypeDirectory = 1,
    EFileTypeSymbolicLink = 2,
    EFileTypeOther = 3,
    EFileTypeSocket = 4,
    EFileTypeBlockDevice = 5,
    EFileTypeCharacterDevice = 6,
    EFileTypeFifo = 7,
};

// The type for the st_mode of a stat record: only the file-type bits are read; an unknown
// kind gives EFileTypeOther.
EFileType file_type_from_mode(uint32_t mode);
