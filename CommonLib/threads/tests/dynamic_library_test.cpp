#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/dl_open_exc.h"
#include "CommonLib/threads/library_functions.h"
#include "CommonLib/threads/module_path.h"
#include "CommonLib/threads/posix_module.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

const std::string kFixture = KAVOR_FIXTURE_MODULE;
const std::string kMissing = "/nonexistent/libkavor_missing.so";

TEST(LibraryFunctions, OpenBindAndUnload) {
    void* handle = lin::OpenLibrary(kFixture, RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    auto answer = reinterpret_cast<int (*)()>(lin::GetLibrarySymbol(handle, "kavor_fixture_answer"));
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(*static_cast<int*>(lin::GetLibrarySymbol(handle, "kavor_fixture_value")), 7);
    lin::UnloadLibrary(handle);
    EXPECT_EQ(handle, nullptr);
}

TEST(LibraryFunctions, FailuresCarryTheLoaderText) {
    EXPECT_EQ(what_of<lin::CDLOpenExc>([] { lin::OpenLibrary(kMissing, RTLD_NOW); }),
              "Failed to open library [" + kMissing + "]: " + kMissing +
                  ": cannot open shared object file: No such file or directory.");

    void* handle = lin::OpenLibrary(kFixture, RTLD_NOW);
    EXPECT_EQ(what_of<lin::CDLOpenExc>([&] { lin::GetLibrarySymbol(handle, "kavor_no_such_symbol"); }),
              "Failed to load symbol [kavor_no_such_symbol]: " + kFixture +
                  ": undefined symbol: kavor_no_such_symbol.");
    lin::UnloadLibrary(handle);
}

TEST(LibraryFunctions, LoadFirstLibraryLogsEachAttempt) {
    test_support::log_capture_t capture;
    void* handle = lin::LoadFirstLibrary({kMissing, kFixture, kMissing}, RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "kavor_fixture_answer"), nullptr);
    EXPECT_EQ(capture.bodies(), "         | Trying to load library [" + kMissing +
                                    "].\n"
                                    "         | WARN|Failed to load library [" +
                                    kMissing +
                                    "].\n"
                                    "         | >>  |Failed to open library [" +
                                    kMissing + "]: " + kMissing +
                                    ": cannot open shared object file: No such file or directory.\n"
                                    "         | Trying to load library [" +
                                    kFixture +
                                    "].\n"
                                    "         | Library [" +
                                    kFixture + "] was loaded successfully.\n");
    lin::UnloadLibrary(handle);
}

TEST(LibraryFunctions, LoadFirstLibraryOfNothingIsNullAndSilent) {
    test_support::log_capture_t capture;
    EXPECT_EQ(lin::LoadFirstLibrary({}, RTLD_NOW), nullptr);
    EXPECT_EQ(lin::LoadFirstLibrary({kMissing}, RTLD_NOW), nullptr);
    EXPECT_EQ(capture.bodies().find("Trying to load library [" + kMissing), 11u);  // the second call only
}

TEST(PosixModule, OwnsTheLibrary) {
    {
        const lin::lin_module_t module("libz.so.1");
        auto version = reinterpret_cast<const char* (*)()>(module.GetSymbol("zlibVersion"));
        EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
        // The loader names the file it found for "libz.so.1".
        const std::string text =
            what_of<exc::runtime_exc_t>([&] { module.GetSymbol("kavor_no_such_symbol"); });
        const std::string head = "Failed to load kavor_no_such_symbol. Error = /";
        const std::string tail = "/libz.so.1: undefined symbol: kavor_no_such_symbol\n";
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        ASSERT_GT(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
    const posix::posix_module_t wide(std::wstring(kFixture.begin(), kFixture.end()));
    EXPECT_EQ(wide.GetPath(), kFixture);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { posix::posix_module_t missing(kMissing); }),
              "Dynamic library cannot be loaded. Path to library: [" + kMissing + "]. Error: [" + kMissing +
                  ": cannot open shared object file: No such file or directory]");
}

TEST(ModulePath, MainExecutableIsTheSelfExe) {
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(lin::get_self_exe_path(), exe);
    EXPECT_EQ(lin::get_module_path(), lin::get_self_exe_path());
    EXPECT_EQ(lin::get_self_exe_path_w(), std::wstring(exe, exe + std::strlen(exe)));
}

TEST(DLOpenExcSerializer, PayloadIsLengthAndPlainText) {
    lin::CDLOpenExc e("first");
    e.add_trace("second");
    const lin::CDLOpenExc::CSerializer serializer;
    const exc::exception_payload_t payload = serializer.serialize(e);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->begin(), payload->end()), std::string("\x0c\0\0\0first\nsecond", 16));

    EXPECT_EQ(what_of<lin::CDLOpenExc>([&] { serializer.rethrow(payload); }), "first\nsecond");
    try {
        serializer.rethrow(payload);
    } catch (const lin::CDLOpenExc& back) {
        EXPECT_EQ(back.lines().size(), 1u);  // one message line holding both
    }
}

TEST(DLOpenExcSerializer, OtherExceptionsAndDamagedPayloads) {
    const lin::CDLOpenExc::CSerializer serializer;
    EXPECT_FALSE(serializer.serialize(exc::runtime_exc_t("not a loader error")));
    EXPECT_FALSE(serializer.serialize(std::runtime_error("plain")));

    const std::string cut_bytes("\x0c\0\0\0fir", 7);  // the length promises 12 bytes
    auto cut = boost::make_shared<cnt::array_t<char>>(cut_bytes.begin(), cut_bytes.end());
    EXPECT_EQ(what_of([&] { serializer.rethrow(cut); }),
              "Failed to retrieve string from the IO device: received less bytes (3) than expected (12).\n"
              "--tr:Failed to deserialize CPostgresExc.");
    EXPECT_EQ(what_of<exc::CNotImplExc>([&] { serializer.Deserialize(cut); }),
              "Method exception_type_deserializer_t::Deserialize is not implemented.");
}

TEST(DLOpenExc, CloneAndRaiseKeepTheClassAndCode) {
    lin::CDLOpenExc e("Failed to open library [%1]: %2.", std::string("a"), std::string("b"));
    e.set_code(5);
    EXPECT_EQ(std::string(e.what()), "Failed to open library [a]: b.");
    const auto copy = e.clone();
    try {
        copy->raise();
        FAIL();
    } catch (const lin::CDLOpenExc& raised) {
        EXPECT_EQ(raised.get_code(), 5);
        EXPECT_EQ(std::string(raised.what()), "Failed to open library [a]: b.");
    }
    EXPECT_EQ(std::string(lin::CDLOpenExc("Code %1", 7u).what()), "Code 7");
}

}  // namespace
