// mtl::CMtlCommandSet: the command set "Transport", the only one the TLS command server offers.
// It turns a command into a call of the remote method named by its "rpcMethod" on an invoke
// dispatcher and answers with the method's "OutputArguments" as "rpcResult":
//
//   auto transport = boost::make_shared<mtl::CMtlCommandSet>(dispatcher);   // not privileged
//   // DoRpc(rpcMethod = "GetVersion", rpcArgs = "<InputArguments />")
//   //   -> rpcResult = "<OutputArguments><version value=\"1.0.0.0\" /></OutputArguments>"
//
// Commands (compared exactly): "DoRpc" (plain call, or the binary call when the command
// carries a non-empty payload), "DoRpcWithBinary" (always the binary call), "DoPrivilegedRpc"
// (refused with "Privileged commands are not allowed for this connection" unless privileged).
// Any other: "Unknown or unsupported command: '%1'.". Every failure gets the message line
// "Failed to invoke rpc command". A method the dispatcher does not know succeeds with an empty
// "OutputArguments". When the command carries "ConnectedClientFingerprint" (the session
// factory sets it), that value replaces whatever the client put under the name in "rpcArgs".
//
// "rpcArgs" is read as its wide form reads (which is what a handler always read) without that
// form: as it stands when it is canonical UTF-8, else with its sequences in their shortest form (a
// text that does not decode is refused before anything of it is copied), and printed and read
// again only when its tree would read back otherwise. It is read as a received text
// (xmlpp::ParseReceivedDocument) and leaves the command's arguments once parsed: a text of many
// megabytes costs its tree and no more, no wide copy. The answer's "rpcResult" is printed as
// UTF-8 straight away.
//
// The log dump of a command (DumpCommand) shows "rpcArgs" with its secrets masked
// (mtl/credential_methods.h), or by its length only when it is longer than a dump shows. One
// instance serves every session at once and keeps no per-call state.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "mtl/invoke_dispatcher.h"
#include "mtl/invoke_input_args.h"
#include "mtl/mtl_command_set.h"

namespace mtl {

class CMtlCommandSet : public IMTLCommandSet {
public:
    explicit CMtlCommandSet(wrap::IInvokeDispatcher::ptr_t dispatcher, bool privileged = false);

    std::string GetClassName() const override { return "Transport"; }
    CMTLCommandArgs::ptr_t Execute(const CMTLCommand::ptr_t& command) override;
    std::string DumpCommand(const CMTLCommand& command) const override;

    // The method's input tree from "rpcArgs", with the server's "ConnectedClientFingerprint".
    static wrap::CInvokeInputArgs ParseRpcArgs(const CMTLCommandArgs& args);

private:
    CMTLCommandArgs::ptr_t run(const CMTLCommand& command);
    // ParseRpcArgs, whose failure quotes nothing of arguments that may hold a secret; "rpcArgs"
    // leaves the arguments once it is parsed, so that it is not held beside its tree.
    static wrap::CInvokeInputArgs parse_rpc_args(const std::wstring& rpc_method, CMTLCommandArgs& args);

    const wrap::IInvokeDispatcher::ptr_t dispatcher_;
    const bool privileged_;
};

}  // namespace mtl
