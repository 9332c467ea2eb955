#include "plugin/config/repository_parameters.h"

#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"

namespace plug_common {

CRepositoryParameters::CRepositoryParameters(std::vector<SRepositoryRecord> repositories)
    : repositories_(std::move(repositories)) {}

guid::guid_t CRepositoryParameters::GetFirstRepositoryId() const {
    if (repositories_.empty()) {
        throw exc::runtime_exc_t("No repositories were found in config");
    }
    return guid::guid_t(util::wide_to_utf8(repositories_.front().id));
}

}  // namespace plug_common
