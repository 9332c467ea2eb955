#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/argument_value_escaping.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/memory_mtl_stream.h"
#include "tests/support/what_of.h"

namespace mtl {
namespace {

using test_support::memory_mtl_stream_t;
using test_support::what_of;
using strings_t = std::vector<std::string>;

const CMtlFeatureSet& local_features() {
    static const CMtlFeatureSet::ptr_t set = CMtlFeatureSet::CreateLocal();
    return *set;
}

const CMtlFeatureSet& legacy_features() {
    static const CMtlFeatureSet::ptr_t set = CMtlFeatureSet::CreateDefault();
    return *set;
}

std::string all_bytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

CMTLCommandArgs::ptr_t parsed(const CMtlFeatureSet& features, const std::string& xml) {
    auto args = CMTLCommandArgs::Create();
    args->ParseXml(features, xml);
    return args;
}

TEST(CMTLCommandWrite, CommandWithoutArgumentsIsTwoCompactMessagesAndAFlush) {
    memory_mtl_stream_t stream;
    CMTLCommand("zfs", "ListPools", CMTLCommandArgs::Create()).Write(local_features(), stream);
    EXPECT_EQ(stream.events, (strings_t{"message: <MTLCommand class=\"zfs\" method=\"ListPools\" />",
                                        "message: <MTLCommandArgs />", "flush"}));
}

TEST(CMTLCommandRead, AcceptsAnyWellFormedEquivalent) {
    const strings_t commands = {
        "<MTLCommand class=\"zfs\" method=\"ListPools\"></MTLCommand>",
        "<MTLCommand method='ListPools' class='zfs'/>",
        "<?xml version=\"1.0\"?>\n<!-- MTLCommand --> <Other/><MTLCommand class=\"zfs\" method=\"ListPools\" "
        "/>",
    };
    for (const std::string& text : commands) {
        SCOPED_TRACE(text);
        memory_mtl_stream_t stream;
        stream.messages = {text, "<MTLCommandArgs>\n</MTLCommandArgs>"};
        const auto command = CMTLCommand::Create(local_features(), stream);
        EXPECT_EQ(command->GetClass(), "zfs");
        EXPECT_EQ(command->GetMethod(), "ListPools");
        EXPECT_FALSE(command->IsNoLog());
        EXPECT_TRUE(command->GetArgs()->GetKeys()->empty());
        EXPECT_TRUE(stream.messages.empty());
    }
}

TEST(CMTLCommandRead, NologFollowsTheAttributeBooleanRule) {
    struct Case {
        const char* attribute;
        bool nolog;
    };
    const Case cases[] = {
        {"", false},
        {" nolog=\"true\"", true},
        {" nolog=\"TRUE\"", true},
        {" nolog=\"0\"", false},
        {" nolog=\"False\"", false},
        {" nolog=\"yes\"", true},
        {" nolog=\"\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        memory_mtl_stream_t stream;
        stream.messages = {std::string("<MTLCommand class=\"a\" method=\"b\"") + c.attribute + " />",
                           "<MTLCommandArgs />"};
        EXPECT_EQ(CMTLCommand::Create(legacy_features(), stream)->IsNoLog(), c.nolog);
    }
}

TEST(CMTLCommand, NologComesFromTheArgumentsAndIsWrittenAsTrue) {
    auto args = CMTLCommandArgs::Create();
    args->SetBoolean("nolog", true);
    const CMTLCommand command("a", "b", args);
    EXPECT_TRUE(command.IsNoLog());
    memory_mtl_stream_t stream;
    command.Write(legacy_features(), stream);
    EXPECT_EQ(stream.events.front(), "message: <MTLCommand class=\"a\" method=\"b\" nolog=\"true\" />");

    args->SetString("nolog", "yes");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommand("a", "b", args); }),
              "Agent: Failed to parse boolean value 'yes'");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CMTLCommand("a", "b", nullptr); }),
              "CMTLCommand::CMTLCommand(): Incorrect parameter <args: {null}>");
}

TEST(CMTLCommandArgsXml, ArraysAreEscapedTwiceWithALineFeedAfterEveryElement) {
    auto args = CMTLCommandArgs::Create();
    args->SetStringArray("k", strings_t{"a~b", "c"});
    EXPECT_EQ(
        args->ToXml(local_features()),
        "<MTLCommandArgs><Item key=\"k\" type=\"EStringArray\" value=\"a~~~~b~nc~n\" /></MTLCommandArgs>");
    args->SetStringArray("k", strings_t{""});
    args->SetString("q", "say \"hi\" & 'bye'\n");
    EXPECT_EQ(args->ToXml(legacy_features()),
              "<MTLCommandArgs><Item key=\"k\" type=\"EStringArray\" value=\"~n\" />"
              "<Item key=\"q\" type=\"EString\" value=\"say ~=hi~= &amp; ~-bye~-~n\" /></MTLCommandArgs>");
}

TEST(CMTLCommandArgsXml, ArraysRoundTripInBothSchemes) {
    const std::vector<strings_t> arrays = {
        {},
        {""},
        {"", ""},
        {"a~b", "c"},
        {"quote\"s", "apo's", "tab\there", "line\nfeed", "\r\n", "~n", "~"},
        {all_bytes()},
    };
    for (const CMtlFeatureSet* features : {&local_features(), &legacy_features()}) {
        for (const strings_t& array : arrays) {
            SCOPED_TRACE(features->ToString() + " / " + testing::PrintToString(array));
            auto args = CMTLCommandArgs::Create();
            args->SetStringArray("k", array);
            const auto back = parsed(*features, args->ToXml(*features));
            EXPECT_EQ(back->GetType("k"), EStringArray);
            EXPECT_EQ(*back->GetStringArray("k"), array);
        }
    }
}

TEST(CMTLCommandArgsXml, EveryByteOfAScalarRoundTripsInBothSchemes) {
    for (const CMtlFeatureSet* features : {&local_features(), &legacy_features()}) {
        SCOPED_TRACE(features->ToString());
        auto args = CMTLCommandArgs::Create();
        args->SetBlob("bytes", all_bytes());
        const std::string xml = args->ToXml(*features);
        EXPECT_EQ(xml.find('\n'), std::string::npos);
        EXPECT_EQ(parsed(*features, xml)->GetBlob("bytes"), all_bytes());
    }
}

TEST(CMTLCommandArgsXml, NestedSetsRoundTripWithTheirKeysTypesAndValues) {
    auto innermost = CMTLCommandArgs::Create();
    innermost->SetString("name", "in\"ner~");
    innermost->SetUInt64Array("sizes", std::vector<uint64_t>{1, 18446744073709551615u});
    auto element = CMTLCommandArgs::Create();
    element->SetMtlArgs("innermost", innermost);
    element->SetBoolean("flag", false);
    auto middle = CMTLCommandArgs::Create();
    middle->SetMtlArgsArray("elements",
                            boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>(
                                std::vector<CMTLCommandArgs::ptr_t>{element, CMTLCommandArgs::Create()}));
    auto top = CMTLCommandArgs::Create();
    top->SetMtlArgs("middle", middle);
    top->SetMtlArgsArray("none", boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>());
    top->SetDouble("d", 0.25);

    for (const CMtlFeatureSet* features : {&local_features(), &legacy_features()}) {
        SCOPED_TRACE(features->ToString());
        const std::string xml = top->ToXml(*features);
        const auto back = parsed(*features, xml);
        EXPECT_EQ(back->ToXml(*features), xml);
        const auto elements = back->GetMtlArgs("middle")->GetMtlArgsArray("elements");
        ASSERT_EQ(elements->size(), 2u);
        const auto read_innermost = (*elements)[0]->GetMtlArgs("innermost");
        EXPECT_EQ(read_innermost->GetString("name"), "in\"ner~");
        EXPECT_EQ(read_innermost->GetType("sizes"), EUInt64Array);
        EXPECT_EQ(*read_innermost->GetUInt64Array("sizes"),
                  (std::vector<uint64_t>{1, 18446744073709551615u}));
        EXPECT_FALSE((*elements)[0]->GetBoolean("flag"));
        EXPECT_TRUE((*elements)[1]->GetKeys()->empty());
        EXPECT_TRUE(back->GetMtlArgsArray("none")->empty());
        EXPECT_EQ(back->GetDouble("d"), 0.25);
    }
}

TEST(CMTLCommandArgsXml, ParsingReplacesEntriesAndTheLaterItemWins) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("old", "x");
    auto blob = boost::make_shared<cnt::array_t<char>>(1, 'b');
    args->AttachBinaryBlob(blob);
    args->ParseXml(local_features(),
                   "<MTLCommandArgs><Item key=\"k\" type=\"EString\" value=\"first\" />"
                   "<Item value=\"2\" type=\"EInt32\" key=\"k\"></Item></MTLCommandArgs>");
    EXPECT_EQ(*args->GetKeys(), (strings_t{"k"}));
    EXPECT_EQ(args->GetType("k"), EInt32);
    EXPECT_EQ(args->GetInt32("k"), 2);
    EXPECT_EQ(args->TakeBinaryBlob(), blob);
}

TEST(CMTLCommandArgsXml, ReadingGoesByTheTreeWhateverTheParserReports) {
    const auto args =
        parsed(local_features(), "<MTLCommandArgs><Item key=\"a\" type=\"EString\" value=\"x\" />");
    EXPECT_EQ(args->GetString("a"), "x");
}

TEST(CMTLCommandArgsXml, MalformedDocumentsFailWithTheirTexts) {
    const std::string context = "Agent: Failed to parse MTL command arguments: ";
    const std::string no_root = context + "Root node 'MTLCommandArgs' is not found";
    std::string too_deep;
    for (int i = 0; i < 5000; ++i) {
        too_deep += "<MTLCommandArgs>";
    }
    // Sets nested `levels` deep, each level's document quoted into the value of the one above.
    const auto nested_doc = [](int levels) {
        std::string doc = "<MTLCommandArgs />";
        for (int i = 0; i < levels; ++i) {
            std::string quoted;
            for (const char c : doc) {
                quoted += c == '"'   ? std::string("&quot;")
                          : c == '&' ? std::string("&amp;")
                                     : std::string(1, c);
            }
            doc = "<MTLCommandArgs><Item key=\"n\" type=\"EMtlArgs\" value=\"" + quoted +
                  "\" /></MTLCommandArgs>";
        }
        return doc;
    };
    EXPECT_NO_THROW(parsed(local_features(), nested_doc(64)));
    // An array argument "a" of `count` elements `element`, as the local features write it.
    const auto array_doc = [](const char* type, size_t count, const std::string& element) {
        std::string value;
        for (size_t i = 0; i < count; ++i) {
            value += mtl::EscapeArgumentValue(element) + "~n";
        }
        std::string quoted;
        for (const char c : value) {
            quoted += c == '"' ? std::string("&quot;") : c == '<' ? std::string("&lt;") : std::string(1, c);
        }
        return "<MTLCommandArgs><Item key=\"a\" type=\"" + std::string(type) + "\" value=\"" + quoted +
               "\" /></MTLCommandArgs>";
    };
    EXPECT_EQ(parsed(local_features(), array_doc("EStringArray", 65536, ""))->GetStringArray("a")->size(),
              65536u);
    EXPECT_EQ(parsed(local_features(), array_doc("EStringArray", 70000, std::string(31, 'e')))
                  ->GetStringArray("a")
                  ->size(),
              70000u);
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", no_root},
        {"not XML", "MTLCommandArgs", no_root},
        {"other root", "<MTLCommand class=\"a\" method=\"b\" />", no_root},
        {"nested beyond the XML limit", too_deep, no_root},
        {"text child", "<MTLCommandArgs>Item</MTLCommandArgs>",
         context + "Unexpected item node (expected: 'Item', received: 'Item')"},
        {"comment child", "<MTLCommandArgs><!--note--></MTLCommandArgs>",
         context + "Unexpected item node (expected: 'Item', received: 'note')"},
        {"other element", "<MTLCommandArgs><item key=\"a\" type=\"EString\" value=\"\" /></MTLCommandArgs>",
         context + "Unexpected item node (expected: 'Item', received: 'item')"},
        {"no attributes", "<MTLCommandArgs><Item /></MTLCommandArgs>",
         context + "Attribute 'key' is not found"},
        {"no key", "<MTLCommandArgs><Item type=\"EString\" value=\"\" /></MTLCommandArgs>",
         context + "Attribute 'key' is not found"},
        {"no value", "<MTLCommandArgs><Item key=\"a\" type=\"x\" /></MTLCommandArgs>",
         context + "Attribute 'value' is not found"},
        {"no type", "<MTLCommandArgs><Item key=\"a\" value=\"~\" /></MTLCommandArgs>",
         context + "Attribute 'type' is not found"},
        {"unknown type", "<MTLCommandArgs><Item key=\"a\" type=\"estring\" value=\"\" /></MTLCommandArgs>",
         "Agent: Failed to convert string representation of argument type into enum representation"},
        {"bad escape", "<MTLCommandArgs><Item key=\"a\" type=\"EString\" value=\"~c32\" /></MTLCommandArgs>",
         "Failed to parse value (at point: 4): bad sequence"},
        {"bad escape in an element",
         "<MTLCommandArgs><Item key=\"a\" type=\"EStringArray\" value=\"~~x~n\" /></MTLCommandArgs>",
         "Failed to parse value (at point: 5): bad sequence"},
        {"nested element not a document",
         "<MTLCommandArgs><Item key=\"a\" type=\"EMtlArgsArray\" value=\"x~n\" /></MTLCommandArgs>", no_root},
        {"nested sets too deep", nested_doc(65), context + "Nested arguments are deeper than 64 levels"},
        // Each element would cost some thirty times its byte.
        {"an array of nothing but line feeds", array_doc("EStringArray", 70000, ""),
         context + "The array value of 'a' holds 70000 elements in 70000 bytes, more than 65536 or one per "
                   "32 bytes"},
        {"an array of tiny nested sets", array_doc("EMtlArgsArray", 70000, "<MTLCommandArgs />"),
         context +
             "The array value of 'a' holds 70000 elements in 1330000 bytes, more than 65536 or one per 128 "
             "bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = CMTLCommandArgs::Create();
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->ParseXml(local_features(), c.text); }), c.message);
    }

    // A count far beyond any real array is refused before a set is made for each element.
    const auto counted =
        parsed(local_features(),
               "<MTLCommandArgs><Item key=\"jobs.Count\" type=\"EString\" value=\"2000000000\" />"
               "</MTLCommandArgs>");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { counted->GetInnerArrayWithPrefix("jobs"); }),
              "CMTLCommandArgs::GetInnerArrayWithPrefix(): Incorrect <count: 2000000000> value.");
}

TEST(CMTLCommandArgsXml, NoEscapingInTheFeatureSetMeansNoValues) {
    const CMtlFeatureSet binary_only = *CMtlFeatureSet::Intersect(
        *CMtlFeature::Create(boost::make_shared<strings_t>(1, "BinaryTransferSupport12A")));
    auto args = CMTLCommandArgs::Create();
    EXPECT_EQ(args->ToXml(binary_only), "<MTLCommandArgs />");
    args->SetString("a", "x");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->ToXml(binary_only); }),
              "CMTLCommandArgs::SerialValue(): Failed to serialize value. No one serialization algorithm can "
              "be used.");
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] {
            args->ParseXml(
                binary_only,
                "<MTLCommandArgs><Item key=\"a\" type=\"EString\" value=\"x\" /></MTLCommandArgs>");
        }),
        "CMTLCommandArgs::UnserialValue(): Failed to deserialize value. No one deserialization algorithm can "
        "be used.");
}

TEST(CMTLCommandRead, MalformedCommandsFailWithTheirTexts) {
    const std::string context = "Agent: Failed to parse MTL command: ";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"ListPools", context + "Root node 'MTLCommand' is not found"},
        {"<MTLCommandArgs />", context + "Root node 'MTLCommand' is not found"},
        {"<MTLCommand method=\"b\" />", context + "Attribute 'class' is not found"},
        {"<MTLCommand class=\"a\" />", context + "Attribute 'method' is not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        memory_mtl_stream_t stream;
        stream.messages = {c.text, "<MTLCommandArgs />"};
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommand::Create(local_features(), stream); }),
                  c.message);
    }
    memory_mtl_stream_t broken;
    broken.messages = {"<MTLCommand class=\"a\" method=\"b\" />"};
    EXPECT_EQ(what_of<std::runtime_error>([&] { CMTLCommand::Create(local_features(), broken); }),
              "No message to read");
}

TEST(CMTLCommandBinary, PayloadFollowsTheArgumentsOnlyWithFeatureTen) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("k", "v");
    args->AttachBinaryBlob(
        boost::make_shared<cnt::array_t<char>>(std::initializer_list<char>{'\0', 'x', '\xff'}));
    const CMTLCommand command("zfs", "Send", args);

    memory_mtl_stream_t legacy;
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { command.Write(legacy_features(), legacy); }),
              "CMTLCommandArgs::WriteBinary(): mutual transfer of binary data is not supported");
    EXPECT_EQ(
        legacy.events,
        (strings_t{
            "message: <MTLCommand class=\"zfs\" method=\"Send\" binary=\"true\" />",
            "message: <MTLCommandArgs><Item key=\"k\" type=\"EString\" value=\"v\" /></MTLCommandArgs>"}));

    memory_mtl_stream_t text_only(false);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { command.Write(local_features(), text_only); }),
              "CMTLCommandArgs::WriteBinary(): stream doesn't support binary data transfer");

    memory_mtl_stream_t stream(true);
    command.Write(local_features(), stream);
    EXPECT_EQ(stream.events.size(), 4u);
    EXPECT_EQ(stream.events[2], "binary: 3");
    EXPECT_EQ(stream.events[3], "flush");
    const auto back = CMTLCommand::Create(local_features(), stream);
    const CMTLCommandArgs::blob_ptr_t blob = back->GetArgs()->TakeBinaryBlob();
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, (cnt::array_t<char>{'\0', 'x', '\xff'}));
    EXPECT_EQ(back->GetArgs()->GetString("k"), "v");

    memory_mtl_stream_t reading(false);
    reading.messages = {"<MTLCommand class=\"a\" method=\"b\" binary=\"true\" />", "<MTLCommandArgs />"};
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommand::Create(local_features(), reading); }),
              "CMTLCommandArgs::ReadBinary(): stream doesn't support binary data transfer");
    reading.messages = {"<MTLCommand class=\"a\" method=\"b\" binary=\"true\" />", "<MTLCommandArgs />"};
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommand::Create(legacy_features(), reading); }),
              "CMTLCommandArgs::ReadBinary(): mutual transfer of binary data is not supported");
}

TEST(CMTLCommandArgsBinary, AnEmptyPayloadKeepsTheBlob) {
    memory_mtl_stream_t stream(true);
    auto args = CMTLCommandArgs::Create();
    auto blob = boost::make_shared<cnt::array_t<char>>(1, 'b');
    args->AttachBinaryBlob(blob);
    args->ReadBinary(local_features(), stream);
    EXPECT_EQ(args->TakeBinaryBlob(), blob);
    args->WriteBinary(local_features(), stream);
    EXPECT_TRUE(stream.events.empty()) << "no blob, no payload";
}

TEST(CMTLCommandResult, SucceededResultCarriesItsArgumentsAndPayload) {
    auto out = CMTLCommandArgs::Create();
    out->SetString("version", "1.0");
    out->AttachBinaryBlob(boost::make_shared<cnt::array_t<char>>(2, 'z'));
    const auto result = CMTLCommandResult::CreateSucceeded(out);
    EXPECT_EQ(result->GetArgs(), out) << "shared, not copied";

    memory_mtl_stream_t stream(true);
    result->Write(local_features(), stream);
    EXPECT_EQ(stream.events,
              (strings_t{"message: <MTLCommandResult result=\"true\" exception=\"\" binary=\"true\" />",
                         "message: <MTLCommandArgs><Item key=\"version\" type=\"EString\" value=\"1.0\" "
                         "/></MTLCommandArgs>",
                         "binary: 2"}));
    const auto back = CMTLCommandResult::Create(local_features(), stream);
    EXPECT_FALSE(back->IsFailed());
    EXPECT_EQ(back->GetArgs()->GetString("version"), "1.0");
    EXPECT_TRUE(back->GetArgs()->HasBinaryBlob());
    EXPECT_NO_THROW(back->ThrowIfFailed());
}

TEST(CMTLCommandResult, FailedResultSendsOneMessageAndReadsNoMore) {
    auto out = CMTLCommandArgs::Create();
    out->SetString("partial", "x");
    out->AttachBinaryBlob(boost::make_shared<cnt::array_t<char>>(2, 'z'));
    const auto failed =
        CMTLCommandResult::CreateFailed(exc::runtime_exc_t("Failed to list pools due to: \"x\""));
    failed->GetArgs()->Merge(*out);
    failed->GetArgs()->AttachBinaryBlob(out->TakeBinaryBlob());

    memory_mtl_stream_t stream(true);
    failed->Write(local_features(), stream);
    EXPECT_EQ(
        stream.events,
        (strings_t{"message: <MTLCommandResult result=\"false\" exception='Failed to list pools due to: "
                   "&quot;x&quot;' binary=\"true\" />"}));

    memory_mtl_stream_t reading;
    reading.messages = {
        "<MTLCommandResult result=\"false\" exception=\"boom\" exceptionType=\"CZfsException\" />",
        "<MTLCommandArgs><Item key=\"a\" type=\"EString\" value=\"x\" /></MTLCommandArgs>"};
    auto result = CMTLCommandResult::CreateSucceeded(out);
    result->Read(local_features(), reading);
    EXPECT_TRUE(result->IsFailed());
    EXPECT_EQ(result->GetException(), "boom");
    EXPECT_EQ(result->GetExceptionType(), "CZfsException");
    EXPECT_TRUE(result->GetArgs()->GetKeys()->empty());
    EXPECT_EQ(result->GetArgs(), out);
    EXPECT_EQ(reading.messages.size(), 1u) << "the argument message is left unread";
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { result->ThrowIfFailed(); }), "boom");
}

TEST(CMTLCommandResult, MalformedResultsFailWithTheirTexts) {
    const std::string context = "Agent: Failed to parse MTL command result: ";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", context + "Root node 'MTLCommandResult' is not found"},
        {"<MTLCommand class=\"a\" method=\"b\" />", context + "Root node 'MTLCommandResult' is not found"},
        {"<MTLCommandResult exception=\"\" />", context + "Attribute 'result' is not found"},
        {"<MTLCommandResult result=\"true\" />", context + "Attribute 'exception' is not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        memory_mtl_stream_t stream;
        stream.messages = {c.text, "<MTLCommandArgs />"};
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommandResult::Create(local_features(), stream); }),
                  c.message);
    }
}

TEST(CMTLCommandDumps, FrameTheCommandAndItsResult) {
    const std::string solid(79, '-');
    std::string dashed = "-";
    for (int i = 1; i < 40; ++i) {
        dashed += " -";
    }
    auto args = CMTLCommandArgs::Create();
    args->SetString("dataset", "pool/a");
    args->SetPassword("pw", "secret");
    EXPECT_EQ(CMTLCommand("zfs", "GetDataset", args).ToString(),
              solid + "\nzfs.GetDataset\n  (EString) dataset = pool/a\n" + dashed + "\n");

    EXPECT_EQ(CMTLCommandResult::CreateSucceeded(args)->ToString(),
              dashed + "\nResult\n  (EString) dataset = pool/a\n" + solid + "\n");
    EXPECT_EQ(CMTLCommandResult().ToString(), dashed + "\n" + solid + "\n");
    EXPECT_EQ(CMTLCommandResult(exc::runtime_exc_t("boom")).ToString(),
              dashed + "\nResult exception:\nboom\n" + solid + "\n");
}

}  // namespace
}  // namespace mtl
