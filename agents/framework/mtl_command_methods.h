// What the agents' dispatchers share around their methods: the comparison of names, the
// succeeded answer, the context text of a failing method and the table that maps the method
// names of the agent's class to the dispatcher's members:
//
//   const method_entry_t<CZfsMtlCommandsDispatcher> kMethods[] = {
//       {"CreatePool", &CZfsMtlCommandsDispatcher::CreatePool}, ...};
//   return call_method(*this, kMethods, *command, {"Unsupported command class %1.", ...});
//
// Compiled into each agent under its namespaces; for the command loop's thread.
#pragma once

#include <strings.h>

#include <cstddef>
#include <exception>
#include <string>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "agents/framework/agent_profile.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

// Classes and methods are compared without regard to ASCII case.
inline bool equals_nocase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

inline mtl::CMTLCommandResult::ptr_t succeeded(
    const mtl::CMTLCommandArgs::ptr_t& out = mtl::CMTLCommandArgs::Create()) {
    return mtl::CMTLCommandResult::CreateSucceeded(out);
}

// The method's body with its context text added as a trace line to any failure.
template <typename Body>
mtl::CMTLCommandResult::ptr_t with_context(const char* context, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, e);
    }
}

// One method of the agent's class: its name and the dispatcher's member that serves it.
template <typename Dispatcher>
struct method_entry_t {
    const char* name;
    mtl::CMTLCommandResult::ptr_t (Dispatcher::*call)(const mtl::CMTLCommandArgs::ptr_t&);
};

// Each agent words the failure for a command it does not serve in its own way; "%1" is the
// class or the method.
struct unsupported_texts_t {
    const char* command_class;
    const char* command_method;
};

// The answer of the first of `methods` named like the command's method, when the command's
// class is the agent's; else throws the matching text of `unsupported`.
template <typename Dispatcher, std::size_t N>
mtl::CMTLCommandResult::ptr_t call_method(Dispatcher& dispatcher,
                                          const method_entry_t<Dispatcher> (&methods)[N],
                                          const mtl::CMTLCommand& command,
                                          const unsupported_texts_t& unsupported) {
    const std::string class_name = command.GetClass();
    if (!equals_nocase(class_name, dispatcher.GetAgent()->GetCommandClass())) {
        throw exc::runtime_exc_t(unsupported.command_class, class_name);
    }
    const std::string method = command.GetMethod();
    for (const method_entry_t<Dispatcher>& entry : methods) {
        if (equals_nocase(method, entry.name)) {
            return (dispatcher.*entry.call)(command.GetArgs());
        }
    }
    throw exc::runtime_exc_t(unsupported.command_method, method);
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
