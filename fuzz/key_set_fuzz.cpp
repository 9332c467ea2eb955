// Key material as peers and files carry it: key set records (version 1, with their key, repair
// and id records), AES key/IV blobs, key set id texts, key set collections and crypto processing
// policies, as the first byte chooses. A record
// that reads writes again and that form reads back to the same bytes; no stated length or count
// makes a reader reserve memory beyond what the bytes really give.
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"
#include "CommonLib/crypto/openssl/crypto_processing_policy.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_collection.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/mem_stream.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;

// One piece of at most 1 MiB for a stated length, beside the bytes themselves and small records.
size_t allowed_for(size_t size) {
    return (size_t{2} << 20) + 4 * size;
}

std::string serialized(const crypto::CKeySet& set) {
    mem_stream_t out;
    set.Serialize(out);
    return std::string(out.get_buffer()->begin(), out.get_buffer()->end());
}

void key_set_record(const std::string& bytes) {
    mem_stream_t in(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
    boost::shared_ptr<crypto::CKeySet> set;
    {
        fuzz_support::allocation_watch_t watch;
        try {
            set = crypto::CKeySet::Deserialize(in);
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
            return;
        }
        KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
    }
    // The description passes through wide text, which may change its bytes once (an overlong
    // form is read as its code point); after that the form is stable.
    const std::string once = serialized(*set);
    mem_stream_t back(boost::make_shared<byte_array_t>(once.begin(), once.end()));
    const auto again = crypto::CKeySet::Deserialize(back);
    KAVOR_FUZZ_CHECK(back.remaining() == 0);
    KAVOR_FUZZ_CHECK(serialized(*again) == once);
    KAVOR_FUZZ_CHECK(*again->GetId() == *set->GetId());
    KAVOR_FUZZ_CHECK(again->ToString() == set->ToString());
}

void aes_blob(const std::string& bytes) {
    const auto blob = boost::make_shared<crypto::secure_array_t>(bytes.begin(), bytes.end());
    boost::shared_ptr<crypto::CAesKeyIVBlob> parsed;
    {
        fuzz_support::allocation_watch_t watch;
        try {
            parsed = crypto::CAesKeyIVBlob::Deserialize(blob);
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
            return;
        }
        KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
    }
    const size_t used = crypto::CAesKeyIVBlob::kHeaderSize + parsed->GetKeySize() + parsed->GetIvSize();
    KAVOR_FUZZ_CHECK(used <= bytes.size());
    const auto written = parsed->Serialize();
    KAVOR_FUZZ_CHECK(written->size() == used);
    // Only the reserved header bytes may differ.
    KAVOR_FUZZ_CHECK(std::string(written->begin() + 18, written->end()) == bytes.substr(18, used - 18));
}

void id_text(const std::string& text) {
    crypto::CKeySetId id;
    try {
        id = crypto::CKeySetId::FromString(text);
    } catch (const exc::exc_base_t&) {
        return;
    }
    KAVOR_FUZZ_CHECK(crypto::CKeySetId::FromString(id.ToString()) == id);
    KAVOR_FUZZ_CHECK(id.ToString().size() == 32);
}

std::string serialized(const crypto::CKeySetCollection& collection) {
    mem_stream_t out;
    collection.Serialize(out);
    return std::string(out.get_buffer()->begin(), out.get_buffer()->end());
}

void collection_record(const std::string& bytes) {
    mem_stream_t in(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
    boost::shared_ptr<crypto::CKeySetCollection> collection;
    {
        fuzz_support::allocation_watch_t watch;
        try {
            collection = crypto::CKeySetCollection::Deserialize(in);
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
            return;
        }
        KAVOR_FUZZ_CHECK(watch.largest() <= allowed_for(bytes.size()));
    }
    const std::string once = serialized(*collection);
    mem_stream_t back(boost::make_shared<byte_array_t>(once.begin(), once.end()));
    const auto again = crypto::CKeySetCollection::Deserialize(back);
    KAVOR_FUZZ_CHECK(back.remaining() == 0);
    KAVOR_FUZZ_CHECK(serialized(*again) == once);
    KAVOR_FUZZ_CHECK(again->size() == collection->size());
}

void policy_record(const std::string& bytes) {
    mem_stream_t in(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
    crypto::SCryptoProcessingPolicy policy;
    try {
        policy = crypto::SCryptoProcessingPolicy::Deserialize(in);
    } catch (const exc::exc_base_t&) {
        return;
    }
    mem_stream_t out;
    policy.Serialize(out);
    mem_stream_t back(out.get_buffer());
    const crypto::SCryptoProcessingPolicy again = crypto::SCryptoProcessingPolicy::Deserialize(back);
    KAVOR_FUZZ_CHECK(back.remaining() == 0);
    KAVOR_FUZZ_CHECK(again.ToString() == policy.ToString());
    KAVOR_FUZZ_CHECK(again.GetOption() == policy.GetOption());
    // What was read is the front of the input, up to a type code above 2 read as 2.
    const size_t used = out.get_buffer()->size();
    KAVOR_FUZZ_CHECK(used <= bytes.size());
    KAVOR_FUZZ_CHECK(std::string(out.get_buffer()->begin() + 8, out.get_buffer()->end()) ==
                     bytes.substr(8, used - 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const uint8_t choice = in.byte();
    const std::string rest = in.rest();
    switch (choice % 5) {
        case 0:
            key_set_record(rest);
            break;
        case 1:
            aes_blob(rest);
            break;
        case 2:
            id_text(rest);
            break;
        case 3:
            collection_record(rest);
            break;
        default:
            policy_record(rest);
            break;
    }
    return 0;
}
