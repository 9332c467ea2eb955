// MTL argument documents as an agent or the service receives them, under each feature set a
// handshake can agree on: a document is refused with the library's error or read, and what was
// read prints as a document that reads back to the same print.
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"

namespace {

mtl::CMtlFeatureSet::ptr_t features_for(uint8_t choice) {
    switch (choice % 3) {
        case 0:
            return mtl::CMtlFeatureSet::CreateLocal();
        case 1:
            return mtl::CMtlFeatureSet::CreateDefault();
        default:
            return mtl::CMtlFeatureSet::Intersect(*mtl::CMtlFeatureSet::CreateDefault());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const mtl::CMtlFeatureSet::ptr_t features = features_for(in.byte());
    const std::string text = in.rest();
    const mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    std::string printed;
    try {
        args->ParseXml(*features, text);
        printed = args->ToXml(*features);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    const mtl::CMTLCommandArgs::ptr_t again = mtl::CMTLCommandArgs::Create();
    again->ParseXml(*features, printed);
    KAVOR_FUZZ_CHECK(again->ToXml(*features) == printed);
    return 0;
}
