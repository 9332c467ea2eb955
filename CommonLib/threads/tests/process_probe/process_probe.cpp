// A helper program for the process tests, so that pid files and daemons are exercised by a
// real second process:
//
//   process_probe write-pid <pid file>
//       WritePid; prints "written" and holds the file until its standard input ends, or prints
//       "locked: " and the exception text and exits with 3.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/threads/pid_file.h"

namespace {

int write_pid(const std::string& path) {
    const boost::shared_ptr<lin::CPidFile> pid_file = lin::CPidFile::Create(path);
    try {
        pid_file->WritePid();
    } catch (const exc::file_locked_exc_t& e) {
        std::cout << "locked: " << e.what() << std::endl;
        return 3;
    }
    std::cout << "written" << std::endl;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write-pid" && argc == 3) {
            return write_pid(argv[2]);
        }
    } catch (const std::exception& e) {
        std::cout << "failed: " << e.what() << std::endl;
        return 2;
    }
    std::cerr << "usage: process_probe write-pid <pid file>" << std::endl;
    return 64;
}
