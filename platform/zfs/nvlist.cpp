#include <cerrno>

#pragma GCC visibility push(default)
#include "agents/zfs/libzfs_api.h"
#pragma GCC visibility pop
#include "platform/zfs/nvlist_impl.h"

namespace zfsstandin {
namespace {

nvpair* Put(nvlist* list, const std::string& name, nvpair::Kind kind) {
    auto pair = std::make_unique<nvpair>();
    pair->name = name;
    pair->kind = kind;
    nvpair* raw = pair.get();
    for (auto& existing : list->pairs) {
        if (existing->name == name) {
            existing = std::move(pair);
            return raw;
        }
    }
    list->pairs.push_back(std::move(pair));
    return raw;
}

}  // namespace

void AddString(nvlist* list, const std::string& name, const std::string& value) {
    Put(list, name, nvpair::Kind::kString)->text = value;
}

void AddUint64(nvlist* list, const std::string& name, uint64_t value) {
    Put(list, name, nvpair::Kind::kUint64)->number = value;
}

void AddList(nvlist* list, const std::string& name, std::unique_ptr<nvlist> value) {
    Put(list, name, nvpair::Kind::kList)->list = value.release();
}

void AddListArray(nvlist* list, const std::string& name, std::vector<std::unique_ptr<nvlist>> values) {
    nvpair* pair = Put(list, name, nvpair::Kind::kListArray);
    pair->lists.reserve(values.size());
    for (auto& v : values) {
        pair->lists.push_back(v.release());
    }
}

const nvpair* FindPair(const nvlist* list, const std::string& name) {
    for (const auto& pair : list->pairs) {
        if (pair->name == name) {
            return pair.get();
        }
    }
    return nullptr;
}

}  // namespace zfsstandin

extern "C" {

int nvlist_lookup_nvlist(nvlist_t* list, const char* name, nvlist_t** value) {
    if (list == nullptr || name == nullptr || value == nullptr) {
        return EINVAL;
    }
    const nvpair* pair = zfsstandin::FindPair(list, name);
    if (pair == nullptr) {
        return ENOENT;
    }
    if (pair->kind != nvpair::Kind::kList) {
        return EINVAL;
    }
    *value = pair->list;
    return 0;
}

int nvlist_lookup_nvlist_array(nvlist_t* list, const char* name, nvlist_t*** value, uint_t* count) {
    if (list == nullptr || name == nullptr || value == nullptr || count == nullptr) {
        return EINVAL;
    }
    nvpair* pair = const_cast<nvpair*>(zfsstandin::FindPair(list, name));
    if (pair == nullptr) {
        return ENOENT;
    }
    if (pair->kind != nvpair::Kind::kListArray) {
        return EINVAL;
    }
    *value = pair->lists.data();
    *count = static_cast<uint_t>(pair->lists.size());
    return 0;
}

int nvlist_lookup_string(const nvlist_t* list, const char* name, const char** value) {
    if (list == nullptr || name == nullptr || value == nullptr) {
        return EINVAL;
    }
    const nvpair* pair = zfsstandin::FindPair(list, name);
    if (pair == nullptr) {
        return ENOENT;
    }
    if (pair->kind != nvpair::Kind::kString) {
        return EINVAL;
    }
    *value = pair->text.c_str();
    return 0;
}

nvpair_t* nvlist_next_nvpair(nvlist_t* list, const nvpair_t* previous) {
    if (list == nullptr) {
        return nullptr;
    }
    auto& pairs = list->pairs;
    if (previous == nullptr) {
        return pairs.empty() ? nullptr : pairs.front().get();
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].get() == previous) {
            return i + 1 < pairs.size() ? pairs[i + 1].get() : nullptr;
        }
    }
    return nullptr;
}

const char* nvpair_name(const nvpair_t* pair) {
    return pair == nullptr ? nullptr : pair->name.c_str();
}

void nvlist_free(nvlist_t* list) {
    delete list;
}

}  // extern "C"
