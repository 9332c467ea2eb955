// Invoke argument trees as a client sends them in "rpcArgs" to the command set "Transport",
// which sets the server's "ConnectedClientFingerprint" into them before the method reads them,
// and masks their secrets in the command's log dump. Whatever the client writes:
// - a method that reads the fingerprint reads the server's, never the client's;
// - a secret argument the method reads ("keyBytes") is masked in the dump's arguments, under
//   whatever spelling of its name the method's decoding reads as the name;
// - the tree reads into its display map or is refused with the library's error.
// The first byte chooses a plain or a credential method.
#include <cstdint>
#include <map>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/text_encoding.h"
#include "fuzz/support/fuzz_support.h"
#include "mtl/credential_methods.h"
#include "mtl/invoke_dispatcher.h"
#include "mtl/invoke_input_args.h"
#include "mtl/transport_command_set.h"

namespace {

const char kServer[] = "SERVER";

// What a method read of the two arguments the checks are about; "read" only where reading them
// succeeded.
class reading_dispatcher_t : public wrap::IInvokeDispatcher {
public:
    bool Invoke(const std::wstring&, const wrap::CInvokeInputArgs& in,
                wrap::CInvokeOutputArgsBuilder&) override {
        called = true;
        try {
            fingerprint = in.GetUnicode("ConnectedClientFingerprint");
            fingerprint_read = true;
        } catch (const exc::exc_base_t&) {
        }
        try {
            if (in.HasArgument("keyBytes")) {
                key = in.GetUnicode("keyBytes");
                key_read = true;
            }
        } catch (const exc::exc_base_t&) {
        }
        return true;
    }
    bool InvokeWithBinary(const std::wstring&, const wrap::CInvokeInputArgs&, const blob_ptr_t&,
                          wrap::CInvokeOutputArgsBuilder&, const blob_ptr_t&) override {
        return true;
    }
    void InvokePrivileged(const std::wstring&, const wrap::CInvokeInputArgs&,
                          wrap::CInvokeOutputArgsBuilder&) override {}
    void OnEnter(const std::wstring&, const std::wstring&) override {}
    void OnExit(const std::wstring&, const std::wstring&) override {}
    void OnFailure(const std::wstring&, const std::wstring&, const std::exception&) override {}
    bool IsSerialInvokerEnabled() override { return false; }

    bool called = false;
    bool fingerprint_read = false;
    std::wstring fingerprint;
    bool key_read = false;
    std::wstring key;
};

// The "keyBytes" value a method would read from the dump's arguments; false when they do not
// read as a tree or hold no such value.
bool key_in_dump(const std::string& shown, std::wstring& key) {
    try {
        const wrap::CInvokeInputArgs args(util::utf8_to_wide(shown));
        if (!args.HasArgument("keyBytes")) {
            return false;
        }
        key = args.GetUnicode("keyBytes");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::log_text_t::attach().take();
    fuzz_support::input_t in(data, size);
    const std::string method = (in.byte() & 1) ? "FcSetShareCreds" : "GetVersion";
    const std::string rpc_args = in.rest();

    try {
        const wrap::CInvokeInputArgs tree(util::utf8_to_wide(rpc_args));
        const std::map<std::wstring, std::wstring> shown = tree.ToMap();
        (void)shown;
    } catch (const exc::exc_base_t&) {
    } catch (const std::exception&) {
        // utfcpp's own error for text that is not UTF-8: the command set reads no such text.
    }

    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("rpcMethod", method);
    args->SetString("rpcArgs", rpc_args);
    args->SetString("ConnectedClientFingerprint", kServer);
    const auto command = boost::make_shared<mtl::CMTLCommand>("Transport", "DoRpc", args);
    auto dispatcher = boost::make_shared<reading_dispatcher_t>();
    mtl::CMtlCommandSet transport(dispatcher);
    const std::string dump = transport.DumpCommand(*command);
    (void)dump;
    try {
        transport.Execute(command);
    } catch (const exc::exc_base_t&) {
    }
    if (!dispatcher->called) {
        return 0;
    }
    KAVOR_FUZZ_CHECK(!dispatcher->fingerprint_read || dispatcher->fingerprint == util::utf8_to_wide(kServer));
    if (!dispatcher->key_read) {
        return 0;
    }
    const std::string shown = mtl::MaskInvokeArgsText(method, rpc_args);
    std::wstring shown_key;
    if (key_in_dump(shown, shown_key)) {
        KAVOR_FUZZ_CHECK(shown_key == util::utf8_to_wide(mtl::kMaskedValue));
    } else {
        // A dump that does not read as a tree (the note, or a print whose declaration does not
        // parse again) shows no attribute of that value.
        const std::wstring& key = dispatcher->key;
        KAVOR_FUZZ_CHECK(key.empty() || key == util::utf8_to_wide(mtl::kMaskedValue) ||
                         shown.find("\"" + util::wide_to_utf8(key) + "\"") == std::string::npos);
    }
    return 0;
}
