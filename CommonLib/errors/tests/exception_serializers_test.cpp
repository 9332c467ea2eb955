/*
 * Checks how a registry of exception kinds turns exceptions into byte blobs and back. A blob is a
 * four-byte little-endian kind id followed by the payload of that kind. Blob, Le32 and Str build
 * such bytes by hand, and Rethrown feeds them to a fresh registry and reduces whatever is raised
 * to a raised_t that can be compared. Reading is tested in two forms: rethrow, which throws the
 * exception, and deserialize, which returns it as a heap copy. The tests move from exact bytes
 * through round trips and added kinds to damaged input.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exception_serializers.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/socket_timeout_exc.h"
#include "CommonLib/errors/std_exception_serializer.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/streams/buf_writer.h"
#include "tests/support/log_capture.h"

// Blobs come from peers. Under AddressSanitizer this test program refuses any single
// allocation above 64 MiB, so a length or count taken from a blob and used to reserve memory
// before it was checked would abort the run instead of passing quietly.
extern "C" const char* __asan_default_options() {
    // The AddressSanitizer runtime looks this function up by its C name at startup, hence the
    // extern "C". The 256 MiB string length used further down lies above this limit.
    return "max_allocation_size_mb=64";
}

namespace {

using blob_t = exc::exception_blob_t;

blob_t Blob(const std::string& bytes) {
    return boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end());
}

// Dereferences the blob, so it must not be null.
std::string Bytes(const blob_t& blob) {
    return std::string(blob->begin(), blob->end());
}

std::string Le32(uint32_t v) {
    // Writes the low byte first whatever the byte order of the host: Le32(5) is 05 00 00 00. The
    // braces pick the initializer-list constructor, so zero bytes are kept and the result is four
    // bytes long.
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

std::string Str(const std::string& text) {
    // The length counts the text only and no terminator follows: Str("abc") is 03 00 00 00 and
    // then the three letters, seven bytes in all.
    return Le32(static_cast<uint32_t>(text.size())) + text;
}

// What rethrow raised: the class, what() and the code of a runtime error.
struct raised_t {
    // Holds the typeid name of the real class, or one of two markers: "std" for a standard
    // exception outside the library's classes, "none" when nothing was thrown.
    std::string type;
    std::string what;
    int code = 0;
};

raised_t Rethrown(const blob_t& blob) {
    try {
        // The handlers run from the most specific to the most general; with the base first, a
        // runtime error would lose its code. The typeid of a reference gives the dynamic class,
        // not the class named in the handler.
        exc::exception_serializers_t().rethrow(blob);
    } catch (const exc::runtime_exc_t& e) {
        return {typeid(e).name(), e.what(), e.get_code()};
    } catch (const exc::exc_base_t& e) {
        return {typeid(e).name(), e.what(), 0};
    } catch (const std::exception& e) {
        return {"std", e.what(), 0};
    }
    return {"none", "", 0};
}

// A kind of the caller's own: writes any std::logic_error as its what() text.
class logic_serializer_t : public exc::exception_type_serializer_t,
                           public exc::exception_type_deserializer_t {
public:
    // An empty payload means "not mine" and lets the registry go on to another kind. The cast also
    // accepts classes derived from std::logic_error, such as std::invalid_argument.
    exc::exception_payload_t serialize(const std::exception& e) const override {
        if (dynamic_cast<const std::logic_error*>(&e) == nullptr) {
            return exc::exception_payload_t();
        }
        cnt::CBufWriter w;
        w.WriteString(std::string("logic: ") + e.what());
        return w.GetData();
    }
    [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override {
        // Skips the four length bytes that WriteString put before the text, so the payload must
        // hold at least those. There is no override for a heap copy, so deserialize falls back to
        // the base class, which throws CNotImplExc.
        throw std::logic_error(std::string(payload->begin() + 4, payload->end()));
    }
};

}  // namespace

TEST(ExceptionSerializers, FixedBytesOfTheBuiltInKinds) {
    const exc::exception_serializers_t registry;
    // An empty runtime error is its id, 2, and four zero numbers: line count, property count,
    // event count and code. The explicit length is needed because a plain literal would end at its
    // first zero byte.
    EXPECT_EQ(Bytes(registry.serialize(exc::runtime_exc_t())),
              std::string("\x02\0\0\0", 4) + std::string(16, '\0'));
    // The 24 bytes are id 4, line count 4, text length 4, "abc" 3, trace flag 1, property count 4
    // and event count 4. Kind 1 has no code at the end.
    EXPECT_EQ(Bytes(registry.serialize(exc::exc_base_t("abc"))), std::string("\x01\0\0\0"
                                                                             "\x01\0\0\0"
                                                                             "\x03\0\0\0abc"
                                                                             "\0"
                                                                             "\0\0\0\0"
                                                                             "\0\0\0\0",
                                                                             24));
    // Standard exceptions become kind 0, which stores only the what() text and nothing about the
    // class.
    EXPECT_EQ(Bytes(registry.serialize(std::out_of_range("x"))), Le32(0) + Str("x"));
}

TEST(ExceptionSerializers, EachKindComesBackAsTheClassOfItsId) {
    exc::CTimeIsOutExc timeout("Timed out");
    timeout.add_trace("Failed to wait.");
    timeout.trace_info().set_property("pid", "42").add_event(exc::terminated, "stop");
    exc::socket_timeout_exc_t socket("recv");
    socket.set_code(7);

    struct Case {
        const char* what;
        // A function rather than a finished blob, so that writing happens inside the loop, where
        // SCOPED_TRACE names the case if it fails.
        std::function<blob_t()> write;
        const std::type_info& type;
        std::string text;
        int code;
    } cases[] = {
        {"CTimeIsOutExc as exc_base_t", [&] { return exc::exception_serializers_t().serialize(timeout); },
         typeid(exc::exc_base_t), "Timed out\n--tr:Failed to wait.", 0},
        {"socket_timeout_exc_t as runtime_exc_t",
         [&] { return exc::exception_serializers_t().serialize(socket); }, typeid(exc::runtime_exc_t), "recv",
         7},
        {"standard error as runtime_exc_t",
         [] { return exc::exception_serializers_t().serialize(std::out_of_range("index 9")); },
         typeid(exc::runtime_exc_t), "index 9", 0},
        {"id 3 read as id 2",
         [&] {
             // Byte 0 is the low byte of the id and the other three are zero, so this alone makes
             // the id 3 and leaves the payload as written.
             auto b = exc::exception_serializers_t().serialize(socket);
             (*b)[0] = 3;
             return b;
         },
         typeid(exc::runtime_exc_t), "recv", 7},
        {"id 4 read as id 2",
         [&] {
             auto b = exc::exception_serializers_t().serialize(socket);
             (*b)[0] = 4;
             return b;
         },
         typeid(exc::runtime_exc_t), "recv", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const blob_t blob = c.write();

        const raised_t raised = Rethrown(blob);
        EXPECT_EQ(raised.type, c.type.name());
        EXPECT_EQ(raised.what, c.text);
        EXPECT_EQ(raised.code, c.code);

        // The same blob goes through the second reading form, which has to agree with rethrow on
        // class and text.
        const auto copy = exc::exception_serializers_t().deserialize(blob);
        ASSERT_TRUE(copy);
        EXPECT_EQ(typeid(*copy), c.type);
        EXPECT_EQ(copy->what(), c.text);
    }

    const auto copy =
        exc::exception_serializers_t().deserialize(exc::exception_serializers_t().serialize(timeout));
    // The class is reduced to exc_base_t, but the property and the event attached to the timeout
    // still come through.
    EXPECT_EQ(copy->trace_info().to_text(), timeout.trace_info().to_text());
}

TEST(ExceptionSerializers, RefusesShortBlobsAndUnknownKinds) {
    // The first two fail for lack of a whole four-byte id; a null blob counts as too small. The 16
    // zero bytes after kinds 5 and -1 would be a valid payload for kind 2, so only the id can be
    // the reason for refusal. A bare kind 0 passes the id check and fails in the reader, whose
    // sizes do not count the id.
    struct Case {
        const char* what;
        blob_t blob;
        std::string text;
    } cases[] = {
        {"three bytes", Blob(std::string("\x02\0\0", 3)), "Exception blob is too small"},
        {"no blob", blob_t(), "Exception blob is too small"},
        {"kind 5", Blob(Le32(5) + std::string(16, '\0')), "Unknown exception type"},
        {"kind -1", Blob(Le32(0xFFFFFFFF) + std::string(16, '\0')), "Unknown exception type"},
        {"kind 0 without payload", Blob(Le32(0)),
         "Out of the buffer, buffer size '0', struct size '4', buffer pointer '0'.\n"
         "--tr:Failed to extract multi-byte string from buffer ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rethrown(c.blob).what, c.text);
        try {
            exc::exception_serializers_t().deserialize(c.blob);
            // Reached only when the blob was read without an exception; the failure is recorded
            // and the loop goes on to the next case.
            ADD_FAILURE() << "accepted";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(e.what(), c.text);
        }
    }
}

TEST(ExceptionSerializers, DropsUnknownTraceEventsWithAWarningAndSkipsNegativeLineCounts) {
    // An event is an id and a text. The text of the unknown event 9 must still be consumed, or the
    // next event and the code would be read from the wrong place; getting code 3 back proves the
    // reader stayed in step.
    const std::string payload = Le32(0xFFFFFFFF)                // line count -1: no lines
                                + Le32(0)                       // properties
                                + Le32(2) + Le32(9) + Str("t")  // event 9: dropped
                                + Le32(exc::connection_closed) + Str("gone") + Le32(3);  // code
    test_support::log_capture_t capture;
    const raised_t raised = Rethrown(Blob(Le32(2) + payload));
    EXPECT_EQ(raised.what, "");
    EXPECT_EQ(raised.code, 3);
    // Compared before the same payload is read a second time below, so it covers the warning of
    // one read.
    EXPECT_EQ(capture.bodies(), "         | WARN|Unexpected trace event: [9]. Info: t.\n");

    const auto copy = exc::exception_serializers_t().deserialize(Blob(Le32(2) + payload));
    // Of the two events in the payload one remains; the check also guards the call to front() on
    // the next line.
    ASSERT_EQ(copy->trace_info().events().size(), 1u);
    EXPECT_EQ(copy->trace_info().events().front().id, exc::connection_closed);
}

TEST(ExceptionSerializers, AddedKindsTakeTheNextIdAndAnswerFirst) {
    exc::exception_serializers_t registry;
    const auto own = boost::make_shared<logic_serializer_t>();
    // One object serves as both serializer and deserializer of the new kind.
    registry.add(own, own);
    // The built-in kinds take ids 0 to 4, so the added one is the sixth entry and gets id 5.
    ASSERT_EQ(registry.entries().size(), 6u);
    EXPECT_EQ(registry.entries().back().id, 5);

    // Kind 0 could write this exception too, as the last check of this test shows, so id 5 proves
    // that the added kind is asked first.
    const blob_t blob = registry.serialize(std::invalid_argument("bad"));
    EXPECT_EQ(Bytes(blob), Le32(5) + Str("logic: bad"));
    EXPECT_THROW(registry.rethrow(blob), std::logic_error);
    // Not a logic_error: the added kind answers with an empty payload and the exception falls
    // through to kind 0.
    EXPECT_EQ(Bytes(registry.serialize(std::runtime_error("other"))), Le32(0) + Str("other"));
    // Without the kind the blob is foreign.
    EXPECT_EQ(Rethrown(blob).what, "Unknown exception type");

    // A kind that can only rethrow refuses to build a heap copy.
    try {
        registry.deserialize(blob);
        ADD_FAILURE() << "no exception";
    } catch (const exc::CNotImplExc& e) {
        EXPECT_STREQ(e.what(), "Method exception_type_deserializer_t::Deserialize is not implemented.");
    }

    // A kind without a serializer never writes.
    exc::exception_serializers_t empty_kind;
    // The null serializer is passed over when writing, so the logic error ends up as kind 0.
    empty_kind.add(nullptr, boost::make_shared<exc::std_exception_serializer_t>());
    EXPECT_EQ(Bytes(empty_kind.serialize(std::invalid_argument("bad"))), Le32(0) + Str("bad"));
}

// Damaged blobs must fail with the reader's error, never crash, never allocate by a count.
TEST(ExceptionSerializers, DamagedBlobsFailWithTheReadersErrors) {
    // One complete line in 12 bytes: count 4, length 4, text 3, flag 1. The cases below append to
    // it, so a missing event count shows at 12 + 4 = 16 and a missing code at 12 + 4 + 4 = 20.
    const std::string body_1line = Le32(1) + Str("abc") + std::string(1, '\0');
    // Sizes and positions in the texts count from after the id. In the first case the count 4, the
    // string 5 and the flag 1 make 10 bytes, so the second of the promised lines fails at position
    // 10. The 256 MiB length fails at position 8, with 11 bytes present, before any memory is
    // taken for it.
    struct Case {
        const char* what;
        std::string blob;
        std::string text;
    } cases[] = {
        {"line count 2^31-1, one line given", Le32(2) + Le32(0x7FFFFFFF) + Str("a") + std::string(1, '\0'),
         "Out of the buffer, buffer size '10', struct size '4', buffer pointer '10'.\n"
         "--tr:Failed to extract multi-byte string from buffer ."},
        {"string length 4 GiB-1", Le32(1) + Le32(1) + Le32(0xFFFFFFFF),
         "Invalid length of the string '4294967295'.\n--tr:Failed to extract multi-byte string from buffer "
         "."},
        {"string length 256 MiB, 3 bytes given", Le32(1) + Le32(1) + Le32(0x10000000) + "abc",
         "Out of the buffer, buffer size '11', struct size '268435456', buffer pointer '8'.\n"
         "--tr:Failed to extract multi-byte string from buffer ."},
        {"what() length beyond the blob", Le32(0) + Le32(1000) + "ab",
         "Out of the buffer, buffer size '6', struct size '1000', buffer pointer '4'.\n"
         "--tr:Failed to extract multi-byte string from buffer ."},
        {"trace flag missing", Le32(1) + Le32(1) + Str("abc"),
         "Out of the buffer, buffer size '11', struct size '1', buffer pointer '11'.\n"
         "--tr:Failed to extract boolean value from buffer."},
        {"property count 2^31-1, no properties", Le32(1) + body_1line + Le32(0x7FFFFFFF),
         "Out of the buffer, buffer size '16', struct size '4', buffer pointer '16'.\n"
         "--tr:Failed to extract multi-byte string from buffer ."},
        {"event count missing", Le32(1) + body_1line + Le32(0),
         "Out of the buffer, buffer size '16', struct size '4', buffer pointer '16'.\n"
         "--tr:Failed to extract integer value from buffer."},
        {"code missing", Le32(2) + body_1line + Le32(0) + Le32(0),
         "Out of the buffer, buffer size '20', struct size '4', buffer pointer '20'.\n"
         "--tr:Failed to extract integer value from buffer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rethrown(Blob(c.blob)).what, c.text);
    }
}

TEST(ExceptionSerializers, EveryCutAndEveryFlippedByteIsRefusedOrReadSafely) {
    // The source has a message, a trace line, a property, an event and a code, so the cuts and
    // flips below reach each part of the layout.
    exc::runtime_exc_t source("message line");
    source.add_trace("trace line");
    source.set_code(-5);
    source.trace_info().set_property("host", "nas1").add_event(exc::connection_failure, "reset");
    const std::string good = Bytes(exc::exception_serializers_t().serialize(source));

    // A cut blob always fails: every field is needed.
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size));
        const raised_t raised = Rethrown(Blob(good.substr(0, size)));
        // A "std" here would mean that a standard exception, such as std::bad_alloc from an
        // oversized allocation, got out instead of the library's own error; "none" would mean that
        // rethrow returned.
        EXPECT_NE(raised.type, "std");
        EXPECT_NE(raised.type, "none");
        EXPECT_FALSE(raised.what.empty());
    }
    // A flipped byte either reads as some exception of the system or fails with its error.
    test_support::log_capture_t capture;  // flipped event ids warn
    for (size_t at = 0; at < good.size(); ++at) {
        // The masks flip the lowest bit, the highest bit and all bits. A length byte of 4 becomes
        // 5, 132 or 251, so lengths and counts go slightly wrong as well as far too large.
        for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            // The text is not checked here, because a flip may change the message itself and still
            // leave a readable blob.
            const raised_t raised = Rethrown(Blob(bytes));
            EXPECT_NE(raised.type, "std");
            EXPECT_NE(raised.type, "none");
            // Both outcomes pass: a non-null copy, or a refusal with an exc_base_t, which the
            // empty handler accepts. Any other exception escapes and fails the test.
            try {
                EXPECT_TRUE(exc::exception_serializers_t().deserialize(Blob(bytes)));
            } catch (const exc::exc_base_t&) {
            }
        }
    }
}
