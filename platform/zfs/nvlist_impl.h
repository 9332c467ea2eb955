// The stand-in's name-value lists: the structures behind the opaque nvlist_t and nvpair_t of
// agents/zfs/libzfs_api.h and the builders that fill them. A list owns its pairs and every list
// nested in them; nvlist_free of the outermost list frees all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct nvlist;

struct nvpair {
    enum class kind_t { kString, kUint64, kList, kListArray };
    std::string name;
    kind_t kind = kind_t::kString;
    std::string text;
    uint64_t number = 0;
    nvlist* list = nullptr;      // owned
    std::vector<nvlist*> lists;  // owned; raw pointers because lookups hand the array out as nvlist_t**
    nvpair() = default;
    nvpair(const nvpair&) = delete;
    nvpair& operator=(const nvpair&) = delete;
    ~nvpair();
};

struct nvlist {
    // A pair added under a name that is present replaces it, as with unique names in the host library.
    std::vector<std::unique_ptr<nvpair>> pairs;
};

// Inline, so that it stays inside the library (only the C functions are exported).
inline nvpair::~nvpair() {
    delete list;
    for (nvlist* l : lists) {
        delete l;
    }
}

namespace zfsstandin {

void add_string(nvlist* list, const std::string& name, const std::string& value);
void add_uint64(nvlist* list, const std::string& name, uint64_t value);
void add_list(nvlist* list, const std::string& name, std::unique_ptr<nvlist> value);
void add_list_array(nvlist* list, const std::string& name, std::vector<std::unique_ptr<nvlist>> values);

// The pair of that name, or nullptr.
const nvpair* find_pair(const nvlist* list, const std::string& name);

}  // namespace zfsstandin
