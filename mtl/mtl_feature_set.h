// mtl::CMtlFeatureSet: the protocol features a message stream speaks, negotiated per session.
// The known features (only these have names):
//   0  "Serialization.Escape95U3A"   values escaped with the legacy scheme
//   1  "Serialization.Escape95U4"    values escaped with the full scheme (preferred)
//   10 "BinaryTransferSupport12A"    a command or result may carry a binary payload
//
//   auto local = mtl::CMtlFeatureSet::CreateLocal();              // {0, 1, 10}
//   auto agreed = mtl::CMtlFeatureSet::Intersect(*peer);          // at most one escaping
//   log.message("Features: " + agreed->ToString());
//
// A set of numbers in ascending order without duplicates; -1 stands for "no such feature" and
// is never stored. Not synchronised: filled while it is created, only read afterwards.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace mtl {

class CMtlFeatureSet {
public:
    using ptr_t = boost::shared_ptr<CMtlFeatureSet>;
    using names_ptr_t = boost::shared_ptr<std::vector<std::string>>;

    static constexpr int32_t kEscape95U3A = 0;
    static constexpr int32_t kEscape95U4 = 1;
    static constexpr int32_t kBinaryTransferSupport12A = 10;
    static constexpr int32_t kNoFeature = -1;

    // Empty.
    CMtlFeatureSet() = default;

    bool Contains(int32_t feature) const;
    // Inserts the number; -1 and a number already present are ignored. Unnamed numbers are stored.
    void Add(int32_t feature);
    // FeatureFromName, then Add: an unknown name adds nothing.
    void Add(const std::string& name);

    // 0, 1 or 10 for the three names (exact comparison); -1 for any other text.
    static int32_t FeatureFromName(const std::string& name);
    // The name of 0, 1 or 10; any other number fails with exc::runtime_exc_t "Failed to get
    // string representation of MTL feature '<number>'".
    static std::string FeatureToName(int32_t feature);

    // The names in ascending order joined by ", " ("" for an empty set) / as a new vector. A
    // member without a name fails as FeatureToName does.
    std::string ToString() const;
    names_ptr_t ToNames() const;

    // New sets: {0} / {0, 1, 10}, everything this side supports.
    static ptr_t CreateDefault();
    static ptr_t CreateLocal();
    // What both the local set and `peer` hold: feature 1 if both have it, otherwise 0 if both
    // have it, and independently 10 if both have it. Other numbers never reach the result.
    static ptr_t Intersect(const CMtlFeatureSet& peer);

private:
    std::set<int32_t> features_;
};

class CMtlFeature {
public:
    // A new set with the feature of every known name in `names`; unknown names are skipped. A
    // null vector fails with exc::runtime_exc_t "CMtlFeature::Create(): Incorrect parameter
    // <value: {null}>".
    static CMtlFeatureSet::ptr_t Create(const CMtlFeatureSet::names_ptr_t& names);
};

}  // namespace mtl
