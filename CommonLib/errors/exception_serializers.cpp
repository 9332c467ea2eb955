#include "CommonLib/errors/exception_serializers.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exc_base_like_serializer.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/std_exception_serializer.h"

namespace exc {

namespace {

constexpr size_t kIdSize = 4;

}  // namespace

exception_serializers_t::exception_serializers_t() {
    const auto std_kind = boost::make_shared<std_exception_serializer_t>();
    const auto base_kind = boost::make_shared<exc_base_like_serializer_t<exc_base_t>>();
    const auto runtime_kind = boost::make_shared<exc_base_like_serializer_t<runtime_exc_t>>();
    add(std_kind, std_kind);
    add(base_kind, base_kind);
    add(runtime_kind, runtime_kind);
    // Kinds of older peers, read as the runtime error they were.
    add(nullptr, runtime_kind);
    add(nullptr, runtime_kind);
}

void exception_serializers_t::add(boost::shared_ptr<exception_type_serializer_t> serializer,
                                  boost::shared_ptr<exception_type_deserializer_t> deserializer) {
    entries_.push_back(entry_t{next_id_, std::move(serializer), std::move(deserializer)});
    ++next_id_;
}

exception_blob_t exception_serializers_t::serialize(const std::exception& e) const {
    // From the last registered: the most specific kind answers first.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->serializer) {
            continue;
        }
        const exception_payload_t payload = it->serializer->serialize(e);
        if (!payload) {
            continue;
        }
        auto blob = boost::make_shared<cnt::array_t<char>>(kIdSize + payload->size());
        const auto id = static_cast<uint32_t>(it->id);
        for (size_t i = 0; i < kIdSize; ++i) {
            (*blob)[i] = static_cast<char>(static_cast<unsigned char>(id >> (8 * i)));
        }
        std::copy(payload->begin(), payload->end(), blob->begin() + kIdSize);
        return blob;
    }
    throw runtime_exc_t("Unable to serialize exception [%1]", e.what());
}

const exception_type_deserializer_t& exception_serializers_t::find(const exception_blob_t& blob,
                                                                   exception_payload_t& payload) const {
    if (!blob || blob->size() < kIdSize) {
        throw runtime_exc_t("Exception blob is too small");
    }
    uint32_t id = 0;
    for (size_t i = 0; i < kIdSize; ++i) {
        id |= uint32_t{static_cast<unsigned char>((*blob)[i])} << (8 * i);
    }
    for (const entry_t& entry : entries_) {
        if (static_cast<uint32_t>(entry.id) == id && entry.deserializer) {
            payload = boost::make_shared<cnt::array_t<char>>(blob->begin() + kIdSize, blob->end());
            return *entry.deserializer;
        }
    }
    throw runtime_exc_t("Unknown exception type");
}

void exception_serializers_t::rethrow(const exception_blob_t& blob) const {
    exception_payload_t payload;
    find(blob, payload).rethrow(payload);
    // A registered deserializer whose rethrow returns is a defect; the caller must not go on.
    throw CKavorInternalError("exception_type_deserializer_t::rethrow returned");
}

boost::shared_ptr<exc_base_t> exception_serializers_t::deserialize(const exception_blob_t& blob) const {
    exception_payload_t payload;
    return find(blob, payload).Deserialize(payload);
}

}  // namespace exc
