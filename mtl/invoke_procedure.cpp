#include "mtl/invoke_procedure.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/text/text_encoding.h"

namespace wrap {

namespace {

const wchar_t kSerialInvokerQuery[] = L"IInvokeDispatcher.IsSerialInvokerEnabled";

wchar_t* malloc_copy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// The shared frame of both entry points; `call` runs the method (or answers the query).
template <typename Call>
std::pair<bool, wchar_t*> invoke_frame(IInvokeDispatcher& dispatcher, const wchar_t* method,
                                       const wchar_t* input, wchar_t** result, Call call) {
    const std::wstring name = method != nullptr ? std::wstring(method) : std::wstring();
    const std::wstring input_text = input != nullptr ? std::wstring(input) : std::wstring();
    try {
        if (method == nullptr) {
            throw exc::runtime_exc_t("Procedure name is not specified.");
        }
        if (input == nullptr) {
            throw exc::runtime_exc_t("Input arguments is not specified.");
        }
        const CInvokeInputArgs in(input_text);
        CInvokeOutputArgsBuilder out;
        const bool log_off = in.HasArgument("LogOff");
        if (!log_off) {
            dispatcher.OnEnter(name, input_text);
        }
        if (name == kSerialInvokerQuery) {
            out.SetBool("IsEnabled", dispatcher.IsSerialInvokerEnabled());
        } else {
            call(name, in, out);
        }
        const std::wstring output = out.ToXml();
        if (!log_off) {
            dispatcher.OnExit(name, output);
        }
        if (result != nullptr) {
            *result = malloc_copy(output);
        }
        return {true, nullptr};
    } catch (const std::exception& e) {
        dispatcher.OnFailure(name, input_text, e);
        return {false, malloc_copy(util::utf8_to_wide_nothrow(e.what()))};
    }
}

}  // namespace

std::pair<bool, wchar_t*> InvokeProcedure(IInvokeDispatcher& dispatcher, const wchar_t* method,
                                          const wchar_t* input, wchar_t** result) {
    return invoke_frame(dispatcher, method, input, result,
                        [&](const std::wstring& name, const CInvokeInputArgs& in,
                            CInvokeOutputArgsBuilder& out) { dispatcher.Invoke(name, in, out); });
}

std::pair<bool, wchar_t*> InvokeProcedureWithBinary(IInvokeDispatcher& dispatcher, const wchar_t* method,
                                                    const wchar_t* input, size_t input_size,
                                                    const unsigned char* input_bytes, wchar_t** result,
                                                    size_t* output_size, unsigned char** output_bytes) {
    if (output_size != nullptr) {
        *output_size = 0;
    }
    if (output_bytes != nullptr) {
        *output_bytes = nullptr;
    }
    auto in_blob = boost::make_shared<cnt::array_t<char>>();
    auto out_blob = boost::make_shared<cnt::array_t<char>>();
    return invoke_frame(
        dispatcher, method, input, result,
        [&](const std::wstring& name, const CInvokeInputArgs& in, CInvokeOutputArgsBuilder& out) {
            if (input_size > 0 && input_bytes != nullptr) {
                in_blob->assign(reinterpret_cast<const char*>(input_bytes),
                                reinterpret_cast<const char*>(input_bytes) + input_size);
            }
            dispatcher.InvokeWithBinary(name, in, in_blob, out, out_blob);
            if (out_blob->size() > 0 && output_bytes != nullptr && output_size != nullptr) {
                *output_bytes = static_cast<unsigned char*>(std::malloc(out_blob->size()));
                if (*output_bytes != nullptr) {
                    std::memcpy(*output_bytes, out_blob->data(), out_blob->size());
                    *output_size = out_blob->size();
                }
            }
        });
}

}  // namespace wrap
