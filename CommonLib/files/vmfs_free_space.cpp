#include "CommonLib/files/vmfs_free_space.h"

#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

namespace util {
namespace {

const char kVmfsRoot[] = "/vmfs/volumes/";
constexpr size_t kVmfsRootLength = sizeof kVmfsRoot - 1;

// First argument the volume, second the required bytes. The tool runs through Perl's list form
// of a piped open, so the volume is one argument whatever it holds. Dying ends Perl with a
// non-zero status, which is all the caller reads.
const char kCheckProgram[] =
    "use strict;"
    " my ($volume, $required) = @ARGV;"
    " my $tool = '/usr/sbin/vmkfstools';"
    " die \"$tool doesn't exists\\n\" unless -x $tool;"
    " my ($mount, $device, $size, $avail);"
    " if (open(my $out, '-|', $tool, '-P', $volume)) {"
    "   while (my $line = <$out>) {"
    "     chomp $line;"
    "     if ($line =~ /^File system label \\(if any\\):\\s*(\\S.*)\\s*$/) { $mount = '/vmfs/volumes/' . $1; "
    "}"
    "     if ($line =~ /Capacity ([0-9]*) .*, ([0-9]*) .*avail/) { ($size, $avail, $device) = ($1, $2, "
    "$volume); }"
    "   }"
    "   close($out);"
    " }"
    " die \"vmkfstools command doesn't return necessary fields\" unless defined $mount && defined $device;"
    " my $used = $size - $avail; my $used_percent = int($used * 100 / $size);"
    " die \"Insufficient disk space on $mount. Only $avail bytes available.\" if $avail < $required;"
    " print \"available space:$avail bytes on $mount\\n\";"
    " exit 0;";

}  // namespace

bool fs_get_vmfs_volume(const std::string& path, std::string& volume) {
    if (path.size() < kVmfsRootLength || ::strncasecmp(path.c_str(), kVmfsRoot, kVmfsRootLength) != 0) {
        return false;
    }
    volume = path.substr(0, path.find_first_of("/\\", kVmfsRootLength));
    return true;
}

bool fs_check_vmfs_free_space(const std::string& volume, uint64_t required) {
    try {
        // Everything the child needs is ready before fork: after it, the child only calls exec.
        const std::string count = util::to_string<unsigned long>(required);
        const pid_t child = ::fork();
        if (child == -1) {
            throw posix::errno_exc_t("fork() function call has failed.", errno);
        }
        if (child == 0) {
            ::execlp("perl", "perl", "-e", kCheckProgram, volume.c_str(), count.c_str(),
                     static_cast<char*>(nullptr));
            // _exit: the forked copy must not run the parent's exit handlers or flush its buffers.
            ::_exit(errno);
        }
        for (;;) {
            int status = 0;
            if (::waitpid(child, &status, 0) == -1) {
                if (errno == EINTR) {
                    continue;
                }
                throw posix::errno_exc_t("waitpid() function call has failed.", errno);
            }
            if (WIFSTOPPED(status)) {
                continue;
            }
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status) == 0;
            }
            if (WIFSIGNALED(status)) {
                throw posix::errno_exc_t("Child was terminated by signal.", errno);
            }
            throw posix::errno_exc_t("Child was terminated.", errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message(
            "Failed to retrieve the amount of free space available of the VMFS volume. Volume: [%1].", volume,
            e);
    }
}

}  // namespace util
