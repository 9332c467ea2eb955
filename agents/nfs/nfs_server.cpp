#include "agents/nfs/nfs_server.h"

#include <exception>
#include <fstream>
#include <utility>
#include <vector>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/string_split.h"
#include "agents/nfs/servicemgrlib/system_service_type.h"

namespace nfssupport {

CNfsServer::CNfsServer(std::string versions_file, const std::string& exe_link)
    : CNfsServer(servicemgrlib::GetServiceManager(exe_link), std::move(versions_file)) {}

CNfsServer::CNfsServer(std::shared_ptr<servicemgrlib::IServiceManager> manager, std::string versions_file)
    : service_manager_(std::move(manager)), versions_file_(std::move(versions_file)) {}

std::shared_ptr<CNfsServer> CNfsServer::Instance() {
    // A throwing initialisation leaves the static unset, so the next call tries
    // again.
    static const std::shared_ptr<CNfsServer> instance = std::make_shared<CNfsServer>();
    return instance;
}

void CNfsServer::Start() {
    service_manager_->Start(service_name_);
}

void CNfsServer::Stop() {
    service_manager_->Stop(service_name_);
}

void CNfsServer::Restart() {
    service_manager_->Restart(service_name_);
}

servicemgrlib::EServiceStatus CNfsServer::GetStatus() {
    return service_manager_->GetStatus(service_name_);
}

void CNfsServer::LoadVersions() {
    try {
        if (!util::fs_path_exists(versions_file_)) {
            throw exc::runtime_exc_t("File [%1] not found", versions_file_);
        }
        std::ifstream file(versions_file_);
        if (!file) {
            throw exc::runtime_exc_t("Unable to open [%1]", versions_file_);
        }
        std::string line;
        if (!std::getline(file, line)) {
            throw exc::runtime_exc_t("Unable to read [%1]", versions_file_);
        }
        std::vector<std::string> tokens;
        util::str_split(line, " \t\r\n\v\f", tokens, false);
        NfsVersionMap versions;
        for (const std::string& token : tokens) {
            if (token.size() < 2) {
                throw exc::runtime_exc_t("Unable to parse NFS version entry [%1]", token);
            }
            bool enabled = false;
            if (token[0] == '+') {
                enabled = true;
            } else if (token[0] != '-') {
                throw exc::runtime_exc_t("Invalid boolean value in NFS version entry [%1]", token);
            }
            versions[SVersion::Parse(token.substr(1))] = enabled;
        }
        versions_ = std::move(versions);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get NFS versions.", e);
    }
}

NfsVersionMap CNfsServer::GetVersions() {
    LoadVersions();
    return versions_;
}

}  // namespace nfssupport
