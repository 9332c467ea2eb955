// wrap::IInvokeDispatcher: where a command set sends a remote procedure call: a method name,
// the "InputArguments" tree and an "OutputArguments" tree to fill. The service's dispatcher
// (service/invoke/service_mtl_invoke_dispatcher.h) maps names to its method handlers.
//
//   wrap::CInvokeOutputArgsBuilder out;
//   const bool found = dispatcher->Invoke(L"GetVersion", in, out);
//
// Implementations are called from every session's thread at once and must be safe for
// concurrent calls.
#pragma once

#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "mtl/invoke_input_args.h"
#include "mtl/invoke_output_args_builder.h"
#include "mtl/mtl_command_args.h"

namespace wrap {

class IInvokeDispatcher {
public:
    using ptr_t = boost::shared_ptr<IInvokeDispatcher>;
    // The blobs of binary calls: shared byte arrays, as the command arguments carry them.
    using blob_ptr_t = mtl::CMTLCommandArgs::blob_ptr_t;

    virtual ~IInvokeDispatcher() = default;

    // Calls the plain handler of the method; false (nothing called, `out` untouched) when there
    // is none. Handler exceptions pass through.
    virtual bool Invoke(const std::wstring& method, const CInvokeInputArgs& in,
                        CInvokeOutputArgsBuilder& out) = 0;
    // The same for the binary handlers, with the input and output blobs.
    virtual bool InvokeWithBinary(const std::wstring& method, const CInvokeInputArgs& in,
                                  const blob_ptr_t& in_blob, CInvokeOutputArgsBuilder& out,
                                  const blob_ptr_t& out_blob) = 0;
    virtual void InvokePrivileged(const std::wstring& method, const CInvokeInputArgs& in,
                                  CInvokeOutputArgsBuilder& out) = 0;
    // Log hooks of the generic entry points (invoke_procedure.h).
    virtual void OnEnter(const std::wstring& method, const std::wstring& input) = 0;
    virtual void OnExit(const std::wstring& method, const std::wstring& output) = 0;
    virtual void OnFailure(const std::wstring& method, const std::wstring& input,
                           const std::exception& e) = 0;
    virtual bool IsSerialInvokerEnabled() = 0;
};

}  // namespace wrap
