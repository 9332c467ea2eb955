#include <cerrno>

#pragma GCC visibility push(default)
#include "agents/zfs/libzfs_api.h"
#pragma GCC visibility pop
#include "platform/zfs/nvlist_impl.h"

namespace zfsstandin {
namespace {

nvpair* put(nvlist* list, const std::string& name, nvpair::kind_t kind) {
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

void add_string(nvlist* list, const std::string& name, const std::string& value) {
    put(list, name, nvpair::kind_t::kString)->text = value;
}

void add_uint64(nvlist* list, const std::string& name, uint64_t value) {
    put(list, name, nvpair::kind_t::kUint64)->number = value;
}

void add_list(nvlist* list, const std::string& name, std::unique_ptr<nvlist> value) {
    put(list, name, nvpair::kind_t::kList)->list = value.release();
}

void add_list_array(nvlist* list, const std::string& name, std::vector<std::unique_ptr<nvlist>> values) {
    nvpair* pair = put(list, name, nvpair::kind_t::kListArray);
    pair->lists.reserve(values.size());
    for (auto& v : values) {
        pair->lists.push_back(v.release());
    }
}

const nvpair* find_pair(const nvlist* list, const std::string& name) {
    for (const auto& pair : list->pairs) {
        if (pair->name == name) {
            return pair.get();
        }
    }
    return nullptr;
}

namespace {

// The lookups' common part: 0 and the pair in `found` when `list` has a pair `name` of `kind`;
// EINVAL for a null argument or a pair of another kind, ENOENT when there is none.
int lookup(const nvlist* list, const char* name, nvpair::kind_t kind, const void* value,
           const nvpair** found) {
    if (list == nullptr || name == nullptr || value == nullptr) {
        return EINVAL;
    }
    const nvpair* pair = find_pair(list, name);
    if (pair == nullptr) {
        return ENOENT;
    }
    if (pair->kind != kind) {
        return EINVAL;
    }
    *found = pair;
    return 0;
}

}  // namespace
}  // namespace zfsstandin

extern "C" {

int nvlist_lookup_nvlist(nvlist_t* list, const char* name, nvlist_t** value) {
    const nvpair* pair = nullptr;
    const int code = zfsstandin::lookup(list, name, nvpair::kind_t::kList, value, &pair);
    if (code == 0) {
        *value = pair->list;
    }
    return code;
}

int nvlist_lookup_nvlist_array(nvlist_t* list, const char* name, nvlist_t*** value, uint_t* count) {
    const nvpair* pair = nullptr;
    const int code =
        count == nullptr ? EINVAL : zfsstandin::lookup(list, name, nvpair::kind_t::kListArray, value, &pair);
    if (code == 0) {
        // The caller gets the pair's own array, as from the host library.
        *value = const_cast<nvpair*>(pair)->lists.data();
        *count = static_cast<uint_t>(pair->lists.size());
    }
    return code;
}

int nvlist_lookup_string(const nvlist_t* list, const char* name, const char** value) {
    const nvpair* pair = nullptr;
    const int code = zfsstandin::lookup(list, name, nvpair::kind_t::kString, value, &pair);
    if (code == 0) {
        *value = pair->text.c_str();
    }
    return code;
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
