#include "CommonLib/files/io_file_functions.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/posix_paths.h"

bool ReadLine(const boost::shared_ptr<IIoFile>& file, std::string& line) {
    line.clear();
    char byte = 0;
    while (file->read(&byte, 1) == 1) {
        if (byte == '\n') {
            return true;
        }
        line.push_back(byte);
    }
    return false;
}

uint64_t WriteToFile(const boost::shared_ptr<IIoFile>& file, const void* buffer, uint64_t size) {
    file->write(size, buffer);
    return size;
}

void ReadFileExact(const boost::shared_ptr<IIoFile>& file, uint64_t size, void* buffer) {
    const uint64_t count = file->read(buffer, size);
    if (count != size) {
        throw exc::runtime_exc_t("Only %1 bytes were read from the file [%2] (requested %3 bytes)", count,
                                 file->get_path(), size);
    }
}

void CopyFileNoOverwrite(const std::string& source, const std::string& destination) {
    util::fs_copy_file(source, destination, false);
}

void EnsureDirectory(const std::wstring& path) {
    if (util::fs_exists(path)) {
        return;
    }
    util::fs_create_directory(path);
    posix::set_file_mode(util::wide_to_mb(path), 0777);
}
