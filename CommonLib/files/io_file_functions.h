// Small file functions that the networking code and a few other subsystems share: a line, a
// buffer or an exact count through the file interface (IIoFile, posix::posix_file_t), a copy that
// never overwrites, and a directory that must exist:
//
//   auto file = posix::posix_file_t::OpenForRead(path);
//   std::string line;
//   while (ReadLine(file, line)) { ... }          // each line without its "\n"; the rest at the end
//   ReadFileExact(file, sizeof(header), &header);  // exactly that many bytes or an exception
//   EnsureDirectory(L"/var/lib/kavor/tpx");        // made with its parents, mode 0777, when missing
//
// No state of their own; a file is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/io_file.h"

// Clears `line`, then reads one byte per call of the file's read: a newline ends the line (not
// stored) and gives true; a read that gives nothing ends it with what was read and gives false. A
// carriage return before the newline stays in the line.
bool ReadLine(const boost::shared_ptr<IIoFile>& file, std::string& line);

// The file's write of `size` bytes at its position; its failures pass. Returns `size`.
uint64_t WriteToFile(const boost::shared_ptr<IIoFile>& file, const void* buffer, uint64_t size);

// The file's read of `size` bytes into `buffer`; any other count raises exc::runtime_exc_t "Only
// <count> bytes were read from the file [<path>] (requested <size> bytes)".
void ReadFileExact(const boost::shared_ptr<IIoFile>& file, uint64_t size, void* buffer);

// util::fs_copy_file without overwriting: an existing destination raises "Destination file
// already exists".
void CopyFileNoOverwrite(const std::string& source, const std::string& destination);

// When the path does not exist (util::fs_exists), creates it with its missing parents and then
// sets the mode of the path itself to 0777 (its parents keep the usual mode). An existing path is
// left as it is, its mode too. Failures pass.
void EnsureDirectory(const std::wstring& path);
