// mtl::CServiceMtlInvokeDispatcher: the service's invoke dispatcher. It maps the remote method
// names that the central backup server sends in "DoRpc" commands onto the service's handlers
// (service/handlers/handlers.h), without regard to letter case:
//
//   auto dispatcher = boost::make_shared<mtl::CServiceMtlInvokeDispatcher>();
//   wrap::CInvokeOutputArgsBuilder out;
//   dispatcher->Invoke(L"getversion", in, out);   // HandleGetVersion
//
// The table holds 22 plain methods, registered by the constructor; the binary table stays
// empty and there are no privileged methods. Names are ordered by wcscasecmp: two names that
// differ only in letter case are one key, while blanks count ("Create Share" finds nothing).
//
// Thread-safety: the tables are filled by the constructor and only read afterwards, so all
// sessions call one dispatcher at once without a lock; handlers guard what they share.
#pragma once

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

#include "mtl/invoke_dispatcher.h"

namespace mtl {

class CServiceMtlInvokeDispatcher : public wrap::IInvokeDispatcher, private boost::noncopyable {
public:
    using handler_t = std::function<void(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder&)>;
    using binary_handler_t = std::function<void(const wrap::CInvokeInputArgs&, const blob_ptr_t&,
                                                wrap::CInvokeOutputArgsBuilder&, const blob_ptr_t&)>;

    // The 22 methods of the service.
    CServiceMtlInvokeDispatcher();

    // Adds or replaces the entry of the name (before the dispatcher is shared only).
    void RegisterMethod(const std::wstring& name, handler_t handler);
    void RegisterBinaryMethod(const std::wstring& name, binary_handler_t handler);
    // Whether either table holds the name.
    bool IsMethodRegistered(const std::wstring& name) const;
    // The number of plain methods.
    size_t MethodCount() const { return methods_.size(); }
    // The plain methods' names as registered, in the table's order (docs/calls.md has a section
    // for each).
    std::vector<std::wstring> MethodNames() const;

    bool Invoke(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                wrap::CInvokeOutputArgsBuilder& out) override;
    // Always false with the service's table.
    bool InvokeWithBinary(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                          const blob_ptr_t& in_blob, wrap::CInvokeOutputArgsBuilder& out,
                          const blob_ptr_t& out_blob) override;
    // Throws exc::runtime_exc_t "Method [%1] not found" for every name.
    void InvokePrivileged(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                          wrap::CInvokeOutputArgsBuilder& out) override;
    // An empty line, then "[SoapEnter] %1:%2" (detail lines of "rpc"), with the secrets of the
    // input masked (mtl/credential_methods.h).
    void OnEnter(const std::wstring& method, const std::wstring& input) override;
    // "[SoapExit] %1:%2" with one trailing CR LF removed (detail line of "rpc").
    void OnExit(const std::wstring& method, const std::wstring& output) override;
    // "RPC method call has failed (%1)." as an error line with the exception in "rpc".
    void OnFailure(const std::wstring& method, const std::wstring& input, const std::exception& e) override;
    bool IsSerialInvokerEnabled() override { return false; }

    // mtl::IsCredentialMethod: the exact names of the credential methods.
    static bool IsCredentialMethod(const std::wstring& name);

private:
    struct case_insensitive_less {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return ::wcscasecmp(a.c_str(), b.c_str()) < 0;
        }
    };

    std::map<std::wstring, handler_t, case_insensitive_less> methods_;
    std::map<std::wstring, binary_handler_t, case_insensitive_less> binary_methods_;
};

}  // namespace mtl
