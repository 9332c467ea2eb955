// mtl::IMTLCommandSet: the handler of every command of one class, registered with a session
// dispatcher (mtl_dispatcher.h) under its GetClassName:
//
//   class CTransportSet : public mtl::IMTLCommandSet {
//       std::string GetClassName() const override { return "Transport"; }
//       mtl::CMTLCommandArgs::ptr_t Execute(const mtl::CMTLCommand::ptr_t& command) override;
//   };
//
// Execute reports a failure by throwing; the dispatcher turns the exception into a failed
// result. A set registered with the command server is shared by all its sessions and must keep
// no per-call state.
#pragma once

#include <boost/shared_ptr.hpp>

#include "mtl/class_object.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"

namespace mtl {

class IMTLCommandSet : public IClassObject {
public:
    using ptr_t = boost::shared_ptr<IMTLCommandSet>;

    virtual ~IMTLCommandSet() = default;
    // Runs the command; returns its output arguments (a null set fails the command).
    virtual CMTLCommandArgs::ptr_t Execute(const CMTLCommand::ptr_t& command) = 0;
    // The command's log dump (CMTLCommand::ToString unless a set must hide some of it, as
    // "Transport" hides secrets inside its "rpcArgs"). Never throws.
    virtual std::string DumpCommand(const CMTLCommand& command) const { return command.ToString(); }
};

}  // namespace mtl
