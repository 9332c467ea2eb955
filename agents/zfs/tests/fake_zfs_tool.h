// A `zfs` of the tests' own, first on PATH while the object lives: it records each call's
// arguments (one a line, then "--") and answers as the test asks through its environment.
//
//   test_support::fake_zfs_tool_t zfs;
//   zfs.set_output("full\td@s\t10216\nsize\t10216\n");
//   CZfsSnapshot::EstimateSendSize("d", "s", "");
//   EXPECT_EQ(zfs.calls(), (std::vector<std::vector<std::string>>{{"send", "-P", "-v", "-n", "d@s"}}));
//
// `zfs send` writes the send's progress lines to standard error (and hangs when asked to), `zfs
// receive` reads its input to the end, then writes the error text asked for to standard error;
// every call writes its pid to the folder's "pids" file.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace test_support {

class fake_zfs_tool_t {
public:
    fake_zfs_tool_t() : folder_("kavor fake zfs"), path_(::getenv("PATH") ? ::getenv("PATH") : "") {
        const std::string script = folder_.path() + "/zfs";
        std::ofstream out(script);
        out << "#!/bin/bash\n"
               "echo $$ >> \"$KAVOR_FAKE_ZFS_DIR/pids\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$KAVOR_FAKE_ZFS_DIR/calls\"\n"
               "echo -- >> \"$KAVOR_FAKE_ZFS_DIR/calls\"\n"
               "if [ \"$1\" = send ] && [ \"$3\" != -n ] && [ \"$4\" != -n ]; then\n"
               "  printf 'full\\td@s\\t10216\\nsize\\t10216\\n12:00:01\\t4096\\td@s\\n' >&2\n"
               "  if [ -n \"$KAVOR_FAKE_ZFS_HANG\" ]; then exec sleep 1000; fi\n"
               "  printf stream\n"
               "  exit 0\n"
               "fi\n"
               "if [ \"$1\" = receive ]; then\n"
               "  cat > /dev/null\n"
               "  if [ -n \"$KAVOR_FAKE_ZFS_ERROR\" ]; then printf '%s\\n' \"$KAVOR_FAKE_ZFS_ERROR\" >&2; "
               "fi\n"
               "  exit \"${KAVOR_FAKE_ZFS_EXIT:-0}\"\n"
               "fi\n"
               "printf '%s' \"$KAVOR_FAKE_ZFS_OUTPUT\"\n"
               "if [ -n \"$KAVOR_FAKE_ZFS_ERROR\" ]; then printf '%s\\n' \"$KAVOR_FAKE_ZFS_ERROR\" >&2; fi\n"
               "exit \"${KAVOR_FAKE_ZFS_EXIT:-0}\"\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        ::setenv("KAVOR_FAKE_ZFS_DIR", folder_.path().c_str(), 1);
        ::setenv("PATH", (folder_.path() + ":" + path_).c_str(), 1);
    }
    ~fake_zfs_tool_t() {
        ::setenv("PATH", path_.c_str(), 1);
        for (const char* name : {"KAVOR_FAKE_ZFS_DIR", "KAVOR_FAKE_ZFS_OUTPUT", "KAVOR_FAKE_ZFS_ERROR",
                                 "KAVOR_FAKE_ZFS_EXIT", "KAVOR_FAKE_ZFS_HANG"}) {
            ::unsetenv(name);
        }
    }
    fake_zfs_tool_t(const fake_zfs_tool_t&) = delete;
    fake_zfs_tool_t& operator=(const fake_zfs_tool_t&) = delete;

    // What a plain call prints on standard output / standard error (also the receive's), and its
    // exit code (also the receive's).
    void set_output(const std::string& text) { ::setenv("KAVOR_FAKE_ZFS_OUTPUT", text.c_str(), 1); }
    void set_error(const std::string& text) { ::setenv("KAVOR_FAKE_ZFS_ERROR", text.c_str(), 1); }
    void set_exit_code(int code) { ::setenv("KAVOR_FAKE_ZFS_EXIT", std::to_string(code).c_str(), 1); }
    // A send that, after its progress lines, never ends (a child process of its own).
    void set_send_hangs() { ::setenv("KAVOR_FAKE_ZFS_HANG", "1", 1); }

    // The calls so far, each its arguments.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> all(1);
        std::ifstream in(folder_.path() + "/calls");
        for (std::string line; std::getline(in, line);) {
            if (line == "--") {
                all.emplace_back();
            } else {
                all.back().push_back(line);
            }
        }
        all.pop_back();
        return all;
    }
    // The pids of the calls so far.
    std::vector<int> pids() const {
        std::vector<int> all;
        std::ifstream in(folder_.path() + "/pids");
        for (int pid; in >> pid;) {
            all.push_back(pid);
        }
        return all;
    }
    const std::string& folder() const { return folder_.path(); }

private:
    temp_folder_t folder_;
    std::string path_;
};

}  // namespace test_support
