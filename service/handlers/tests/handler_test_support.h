// Helpers of the handler tests: a method call through the service's invoke dispatcher, from an
// "InputArguments" text to the "OutputArguments" text, and a service configuration whose
// database lives in a temporary folder.
//
//   test_support::handler_database_t db;                  // loads the configuration, makes the tables
//   test_support::call_method("enumshares", "<InputArguments />");
//   // "<OutputArguments><shareInfoList value=\"&lt;ShareInfoList /&gt;\" /><succeeded value=\"true\"
//   /></OutputArguments>"
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_input_args.h"
#include "mtl/invoke_output_args_builder.h"
#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// The reply's text; "<not found>" when the dispatcher has no such method.
inline std::string call_method(const std::string& method, const std::string& input) {
    static mtl::CServiceMtlInvokeDispatcher dispatcher;
    wrap::CInvokeOutputArgsBuilder out;
    if (!dispatcher.Invoke(util::utf8_to_wide(method), wrap::CInvokeInputArgs(util::utf8_to_wide(input)),
                           out)) {
        return "<not found>";
    }
    return util::wide_to_utf8(out.ToXml());
}

// `text` as an XML attribute value, the way the output tree prints it.
inline std::string xml_attribute(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    const char hex[] = "0123456789ABCDEF";
                    escaped += std::string("&#x") + hex[(c >> 4) & 0xf] + hex[c & 0xf] + ";";
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

// An "InputArguments" text around `arguments`, and one scalar argument of it.
inline std::string input(const std::string& arguments) {
    return "<InputArguments>" + arguments + "</InputArguments>";
}
inline std::string value(const std::string& name, const std::string& text) {
    return "<" + name + " value=\"" + xml_attribute(text) + "\" />";
}

// A reply as the output tree prints it: the arguments in order, each a "value" text.
using outputs_t = std::vector<std::pair<std::string, std::string>>;
inline std::string reply_of(const outputs_t& outputs) {
    wrap::CInvokeOutputArgsBuilder out;
    for (const auto& output : outputs) {
        out.SetMultibyte(output.first, output.second);
    }
    return util::wide_to_utf8(out.ToXml());
}
// The outputs, then "succeeded" true.
inline std::string succeeded_reply(outputs_t outputs = {}) {
    outputs.emplace_back("succeeded", "true");
    return reply_of(outputs);
}
inline std::string failed_reply(const std::string& message) {
    return reply_of({{"errorMessage", message}, {"succeeded", "false"}});
}
// One output argument's value of a reply.
inline std::string output(const std::string& reply, const std::string& name) {
    return util::wide_to_utf8(wrap::CInvokeOutputArgsBuilder(util::utf8_to_wide(reply)).GetValue(name));
}

// The service configuration of the process pointed at a new database in a temporary folder.
class handler_database_t {
public:
    handler_database_t() {
        const std::string config = folder_.path() + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder_.path()
                              << "\nDatabasePath = " << path() << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(path());
    }
    std::string path() const { return folder_.path() + "/tpx.db"; }
    const std::string& folder() const { return folder_.path(); }

private:
    temp_folder_t folder_{"kavor handlers"};
};

}  // namespace test_support
