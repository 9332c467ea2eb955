/*
 * Keeps the protocol features as a sorted set of numbers and translates them to and from the names
 * exchanged in a handshake. A peer's name list becomes a set through CMtlFeature::Create, and
 * Intersect reduces that set to what both sides can use, with at most one escaping scheme. Reading
 * names is lenient and drops unknown ones, while writing names is strict and throws for a number
 * without a name.
 */
#include "mtl/mtl_feature_set.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace mtl {
namespace {

const char kEscape95U3AName[] = "Serialization.Escape95U3A";
const char kEscape95U4Name[] = "Serialization.Escape95U4";
const char kBinaryTransferSupport12AName[] = "BinaryTransferSupport12A";

}  // namespace

bool CMtlFeatureSet::Contains(int32_t feature) const {
    return features_.count(feature) != 0;
}

// This is the one place that inserts, so kNoFeature cannot get into a set by way of an unknown
// name either.
void CMtlFeatureSet::Add(int32_t feature) {
    if (feature != kNoFeature) {
        features_.insert(feature);
    }
}

void CMtlFeatureSet::Add(const std::string& name) {
    Add(FeatureFromName(name));
}

// Answers -1 instead of throwing, so a peer that offers a feature unknown here can still negotiate
// the others.
int32_t CMtlFeatureSet::FeatureFromName(const std::string& name) {
    if (name == kEscape95U3AName) {
        return kEscape95U3A;
    }
    if (name == kEscape95U4Name) {
        return kEscape95U4;
    }
    if (name == kBinaryTransferSupport12AName) {
        return kBinaryTransferSupport12A;
    }
    return kNoFeature;
}

// A feature added to the header needs a case here and a branch in FeatureFromName; without the
// case, a set holding it throws as soon as it is logged or sent.
std::string CMtlFeatureSet::FeatureToName(int32_t feature) {
    switch (feature) {
        case kEscape95U3A:
            return kEscape95U3AName;
        case kEscape95U4:
            return kEscape95U4Name;
        case kBinaryTransferSupport12A:
            return kBinaryTransferSupport12AName;
        default:
            throw exc::runtime_exc_t("Failed to get string representation of MTL feature '" +
                                     std::to_string(feature) + "'");
    }
}

std::string CMtlFeatureSet::ToString() const {
    std::string text;
    // The set iterates in numeric order, so {10, 0} is written as the name of 0, then the name of
    // 10.
    for (const int32_t feature : features_) {
        if (!text.empty()) {
            text += ", ";
        }
        text += FeatureToName(feature);
    }
    return text;
}

CMtlFeatureSet::names_ptr_t CMtlFeatureSet::ToNames() const {
    auto names = boost::make_shared<std::vector<std::string>>();
    names->reserve(features_.size());
    for (const int32_t feature : features_) {
        names->push_back(FeatureToName(feature));
    }
    return names;
}

CMtlFeatureSet::ptr_t CMtlFeatureSet::CreateDefault() {
    auto set = boost::make_shared<CMtlFeatureSet>();
    set->Add(kEscape95U3A);
    return set;
}

// Intersect takes its own side from here, and the handshake reply sends these names, so a feature
// added to this list is offered to peers at once.
CMtlFeatureSet::ptr_t CMtlFeatureSet::CreateLocal() {
    auto set = boost::make_shared<CMtlFeatureSet>();
    set->Add(kEscape95U3A);
    set->Add(kEscape95U4);
    set->Add(kBinaryTransferSupport12A);
    return set;
}

// The result depends on the peer alone, as the local set is fixed: {0, 1, 10} gives {1, 10}, {0}
// gives {0}, and {10} gives {10} with no escaping at all. An empty peer set gives an empty result,
// not the default {0}.
CMtlFeatureSet::ptr_t CMtlFeatureSet::Intersect(const CMtlFeatureSet& peer) {
    const ptr_t local = CreateLocal();
    auto agreed = boost::make_shared<CMtlFeatureSet>();
    // One escaping at most, the full one preferred.
    if (local->Contains(kEscape95U4) && peer.Contains(kEscape95U4)) {
        agreed->Add(kEscape95U4);
    } else if (local->Contains(kEscape95U3A) && peer.Contains(kEscape95U3A)) {
        agreed->Add(kEscape95U3A);
    }
    // Checked apart from the escaping chain above, so binary transfer can be agreed with either
    // scheme or with none.
    if (local->Contains(kBinaryTransferSupport12A) && peer.Contains(kBinaryTransferSupport12A)) {
        agreed->Add(kBinaryTransferSupport12A);
    }
    return agreed;
}

CMtlFeatureSet::ptr_t CMtlFeature::Create(const CMtlFeatureSet::names_ptr_t& names) {
    // Null is an error, but an empty vector is valid and gives an empty set.
    if (!names) {
        throw exc::runtime_exc_t("CMtlFeature::Create(): Incorrect parameter <value: {null}>");
    }
    auto set = boost::make_shared<CMtlFeatureSet>();
    // Names sent twice collapse into one entry.
    for (const std::string& name : *names) {
        set->Add(name);
    }
    return set;
}

}  // namespace mtl
