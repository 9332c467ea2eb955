#include "service/application/privileges.h"

#include <exception>
#include <string>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/threads/switch_user.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

void DropPrivileges(const CServiceConfig& config) {
    const std::string user = config.GetServiceUserName();
    if (user.empty()) {
        return;
    }
    try {
        CPathUtils::Chown(config.GetDatabasePath(), user, user);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception(
            format_positional(
                "Encountered an error while downgrading MTL deployment server privilege to user '%1'", user),
            e);
    }
    try {
        posix::switch_to_user(user);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Can't downgrade MTL deployment server privilege to user '%1'", user, e);
    }
}
