/*
 * Translates the file-type bits of st_mode into the program's own numbers by a stateless lookup.
 */
#include "CommonLib/files/file_type.h"

#include <sys/stat.h>

EFileType file_type_from_mode(uint32_t mode) {
    // The type bits form one code, not separate flags, so the whole masked value is compared:
    // 0100644 gives 0100000, a regular file.
    switch (mode & S_IFMT) {
        case S_IFREG:
            return EFileTypeRegular;
        case S_IFDIR:
            return EFileTypeDirectory;
        case S_IFLNK:
            return EFileTypeSymbolicLink;
        case S_IFSOCK:
            return EFileTypeSocket;
        case S_IFBLK:
            return EFileTypeBlockDevice;
        case S_IFCHR:
            return EFileTypeCharacterDevice;
        case S_IFIFO:
            return EFileTypeFifo;
        default:
            return EFileTypeOther;
    }
}
