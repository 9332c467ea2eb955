// plug_common::CRepositoryParameters: the repositories of the section "RepositoryParams" of the
// plug-in configuration, in file order:
//
//   const guid::guid_t first = model.GetRepositoryId();   // CRepositoryParameters::GetFirstRepositoryId
//
// Never changed after construction; any thread may read it.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/text/guid.h"

namespace plug_common {

// One "Repository" item: "repositoryID" and "repositoryName" as read.
struct SRepositoryRecord {
    std::wstring id;
    std::wstring name;
};

class CRepositoryParameters {
public:
    explicit CRepositoryParameters(std::vector<SRepositoryRecord> repositories);

    const std::vector<SRepositoryRecord>& GetRepositories() const { return repositories_; }
    // The GUID of the first record. None: exc::runtime_exc_t "No repositories were found in
    // config"; an identifier that is no GUID text fails with the GUID parser's error.
    guid::guid_t GetFirstRepositoryId() const;

private:
    const std::vector<SRepositoryRecord> repositories_;
};

}  // namespace plug_common
