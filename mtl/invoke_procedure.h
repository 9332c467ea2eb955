// The generic entry points of an invoke dispatcher, for callers that hold a method call as wide
// C strings. Each builds the input reader and an empty output tree, logs through the
// dispatcher's OnEnter/OnExit (unless the input holds an argument "LogOff"), calls the method
// and hands back the output text as a malloc copy the caller frees with free():
//
//   wchar_t* result = nullptr;
//   const auto status = wrap::InvokeProcedure(dispatcher, L"GetVersion", L"<InputArguments />", &result);
//   if (status.first) { ...; free(result); } else { ...; free(status.second); }
//
// A failure calls OnFailure (also with "LogOff") and returns (false, the exception's message as
// a malloc copy). The name "IInvokeDispatcher.IsSerialInvokerEnabled" answers the output
// argument "IsEnabled" without calling a handler. Safe as the dispatcher is.
#pragma once

#include <cstddef>
#include <utility>

#include "mtl/invoke_dispatcher.h"

namespace wrap {

// (true, null) or (false, error text); null name: "Procedure name is not specified.", null
// input: "Input arguments is not specified.".
std::pair<bool, wchar_t*> InvokeProcedure(IInvokeDispatcher& dispatcher, const wchar_t* method,
                                          const wchar_t* input, wchar_t** result);
// The same over the binary handlers; the output bytes come back as a malloc copy (null when
// there are none) with their count.
std::pair<bool, wchar_t*> InvokeProcedureWithBinary(IInvokeDispatcher& dispatcher, const wchar_t* method,
                                                    const wchar_t* input, size_t input_size,
                                                    const unsigned char* input_bytes, wchar_t** result,
                                                    size_t* output_size, unsigned char** output_bytes);

}  // namespace wrap
