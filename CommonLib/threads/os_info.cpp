#include "CommonLib/threads/os_info.h"

#include <sys/utsname.h>

#include <cerrno>

#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

SOsInfo GetOsInfo() {
    utsname names{};
    if (uname(&names) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to get OS info: %1.", util::to_string(error), error);
    }
    SOsInfo info;
    info.system_name = names.sysname;
    info.node_name = names.nodename;
    info.release = names.release;
    info.version = names.version;
    info.machine = names.machine;
    info.domain_name = names.domainname;
    return info;
}
