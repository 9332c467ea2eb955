/*
 * Checks the context that CCommonLibCtx::Instance() hands out: one object for all threads, pool
 * ids, connection ids, switches, path translation and restricted mode. Every case but the
 * traversal one fetches that same object, so whatever a case registers stays there for the cases
 * after it. Refusals are checked by their text: what_of runs a call and gives back the message of
 * what it threw, while log_capture_t collects the lines logged during its scope. Path cases first
 * set up a prefix, alias or mapping and then resolve paths against it.
 */
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/crypto/openssl/runtime_key_store.h"
#include "CommonLib/streams/cout_multiplexor.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "CommonLib/streams/message_deserialization_context.h"
#include "CommonLib/threads/thread_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

// The context is one per process: cases that change a table keep to names of their own, and the
// pool registry, the mappings and restricted mode are each exercised in one case only.

namespace {

using test_support::what_of;

// Each call gives a separate pool object, so the equality checks below compare identity: a lookup
// must return the very pool that was registered under the id.
boost::shared_ptr<io::io_dev_pool_t> new_pool() {
    return boost::make_shared<io::io_dev_pool_t>(boost::shared_ptr<void>(), 0u);
}

}  // namespace

TEST(CommonLibCtx, OneContextForAllThreads) {
    boost::shared_ptr<CCommonLibCtx> first;
    boost::shared_ptr<CCommonLibCtx> second;
    // Two threads ask for the instance at about the same time, so creation has to hold up when the
    // calls overlap. The results are read only after both joins, since the threads write to locals
    // of this function.
    std::thread a([&] { first = CCommonLibCtx::Instance(); });
    std::thread b([&] { second = CCommonLibCtx::Instance(); });
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, CCommonLibCtx::Instance());
    ASSERT_TRUE(first->GetCoutMultiplexor());
    EXPECT_EQ(first->GetCoutMultiplexor(), second->GetCoutMultiplexor());
    EXPECT_TRUE(first->GetRuntimeKeyStore());
    ASSERT_TRUE(first->GetMessageDeserializationContext());
    // Factories 0 and 1 must be there without any registration by the test.
    EXPECT_TRUE(first->GetMessageDeserializationContext()->FindFactory(0));
    EXPECT_TRUE(first->GetMessageDeserializationContext()->FindFactory(1));
}

TEST(CommonLibCtx, ConnectionPoolsAreFoundByIdWhileTheyLive) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    // Pool 0 is found although nothing here registers it, and a second lookup must return the same
    // object instead of building another.
    const boost::shared_ptr<io::io_dev_pool_t> default_pool = ctx->GetConnectionsPool(0);
    ASSERT_TRUE(default_pool);
    EXPECT_EQ(ctx->GetConnectionsPool(0), default_pool);
    // An id that was never registered and an id whose pool has died give different messages; this
    // is the first kind, the block below leads to the second.
    EXPECT_EQ(what_of([&] { ctx->GetConnectionsPool(7); }), "Unable to find connections pool by id: 7.");

    {
        // The registry does not keep a pool alive. This pointer is the owner, so the pool dies at
        // the end of the block while the entry for id 7 stays behind and is reported as destroyed.
        const auto seven = new_pool();
        ctx->RegisterPool(7, seven);
        EXPECT_EQ(ctx->GetConnectionsPool(7), seven);
    }
    EXPECT_EQ(what_of([&] { ctx->GetConnectionsPool(7); }),
              "Connections pool [7] has already been destroyed.");

    // Held to the end of the test so that the ids it is registered under stay occupied. One pool
    // may stand under several ids.
    const auto kept = new_pool();
    ctx->RegisterPool(1, kept);
    ctx->RegisterPool(2, kept);
    ctx->RegisterPool(4, kept);
    // Ids 1, 2 and 4 are taken, so the first gap is 3. A search that starts at 4 skips the taken 4
    // and gives 5.
    EXPECT_EQ(ctx->FindFreePoolId(), 3u);
    EXPECT_FALSE(ctx->IsPoolIdFree(4));
    EXPECT_TRUE(ctx->IsPoolIdFree(3));
    EXPECT_EQ(ctx->FindFreePoolIdFrom(4), 5u);
    // The search from 1 passes 1 and 2 and registers the pool under 3. That closes the gap, so the
    // next free id is 5, because 4 is taken as well.
    EXPECT_EQ(ctx->RegisterPoolWithFreeId(1, kept), 3u);
    EXPECT_EQ(ctx->FindFreePoolId(), 5u);
    // 2147483646 is the highest id the search gives out; starting one higher fails at once.
    EXPECT_EQ(ctx->FindFreePoolIdFrom(2147483646), 2147483646u);
    EXPECT_EQ(what_of([&] { ctx->FindFreePoolIdFrom(2147483647); }),
              "Cannot find free pool id ( check started from pool id '2147483647').");
    // With the highest id taken, a search from it fails. It does not wrap round to lower ids,
    // although 5 is still free.
    ctx->RegisterPool(2147483646, kept);
    EXPECT_EQ(what_of([&] { ctx->FindFreePoolIdFrom(2147483646); }),
              "Cannot find free pool id ( check started from pool id '2147483646').");

    // With true the callback receives id 0 whatever the start id. With false the search runs from
    // 1, passes the taken 1 to 4 and hands over 5.
    EXPECT_EQ(ctx->CallWithFreePoolId<uint32_t>(1, true, [](uint32_t id) { return id; }), 0u);
    EXPECT_EQ(ctx->CallWithFreePoolId<uint32_t>(1, false, [](uint32_t id) { return id; }), 5u);
    // An empty callback is not checked for separately: calling it throws the standard exception,
    // which reaches the caller.
    EXPECT_THROW(ctx->CallWithFreePoolId<int>(1, false, std::function<int(uint32_t)>()),
                 std::bad_function_call);
}

TEST(CommonLibCtx, TransportConnectionIdsCountAsOneWhateverTheRepeats) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    // A fresh id cannot clash with one that another case left in the shared context.
    const guid::guid_t id = guid::guid_t::Create();
    EXPECT_FALSE(ctx->IsTransportConnectionIdRegistered(id));
    ctx->RegisterTransportConnectionId(id);
    // Registrations are not counted. After two of them a single unregister is enough to make the
    // id unknown again.
    ctx->RegisterTransportConnectionId(id);
    EXPECT_TRUE(ctx->IsTransportConnectionIdRegistered(id));
    ctx->UnregisterTransportConnectionId(id);
    EXPECT_FALSE(ctx->IsTransportConnectionIdRegistered(id));
}

TEST(CommonLibCtx, SwitchesStartOffAndTheRehydrationSwitchWarns) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    // These defaults hold only while no earlier case in the process has changed the switches.
    EXPECT_FALSE(ctx->IsLegacyTlsAllowed());
    EXPECT_FALSE(ctx->GetLegacyTlsAllowed());
    EXPECT_DOUBLE_EQ(ctx->get_ratio(), 1.0);

    test_support::log_capture_t capture;
    // Switching off logs nothing, so the capture must hold exactly one line, from the call with
    // true. The last call switches the option off again because later cases share the context.
    ctx->SetIgnoreRehydrationErrors(false);
    ctx->SetIgnoreRehydrationErrors(true);
    EXPECT_TRUE(ctx->GetIgnoreRehydrationErrors());
    ctx->SetIgnoreRehydrationErrors(false);
    EXPECT_EQ(
        capture.bodies(),
        "         | WARN|The 'IgnoreRehydrationErrors' option is enabled. Ensure this is intentional\n");
}

TEST(CommonLibCtx, ParentTraversalIsAWholeDotDotComponent) {
    struct case_t {
        const char* path;
        bool traversal;
    };
    // Both slashes separate components, also when mixed in one path. Only a component that is
    // exactly two dots counts: "a/..b" and "a/.../b" merely contain them, and an empty path has no
    // such component.
    const case_t cases[] = {
        {"a/../b", true}, {"a\\..\\b", true}, {"a/..\\b", true}, {"../a", true},    {"a/..", true},
        {"..", true},     {"..\\a", true},    {"a/..b", false},  {"a..b", false},   {"a/.../b", false},
        {"a/./b", false}, {"", false},        {"...", false},    {"b/..a/", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CCommonLibCtx::ContainsParentTraversal(c.path), c.traversal);
    }
}

TEST(CommonLibCtx, CloudAliasesNeedTheirPrefix) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    test_support::log_capture_t capture;
    // The prefix is accepted in mixed case. The refused alias below still shows up in the log,
    // which means the line is written before the prefix is checked.
    ctx->SetCloudVmAlias("CloudDisk://vm-alias", "/srv/vm-alias");
    EXPECT_EQ(what_of([&] { ctx->SetCloudVmAlias("cloud://x", "/srv/x"); }),
              "Invalid cloud alias prefix: cloud://x");
    EXPECT_EQ(capture.bodies(),
              "         | Setting cloud VM alias [CloudDisk://vm-alias] for path [/srv/vm-alias].\n"
              "         | Setting cloud VM alias [cloud://x] for path [/srv/x].\n");
    bool translated = false;
    // The alias is matched without regard to case. What follows it, "/disk0", is added after a
    // further separator, which gives the double slash.
    EXPECT_EQ(ctx->ResolvePath("clouddisk://VM-ALIAS/disk0", translated), "/srv/vm-alias//disk0");
    EXPECT_TRUE(translated);
}

TEST(CommonLibCtx, LinuxMappingsTranslateSharePathsBothWays) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    EXPECT_EQ(ctx->MapToNativeMountPoint("nfs3://host/a"), "nfs3://host/a");  // no mappings yet
    EXPECT_FALSE(ctx->HasLinuxPathsMappings());
    {
        test_support::log_capture_t capture;
        ctx->SetLinuxPathsMapping("\\\\srv\\share", "/mnt/Kavor/share", '\\', true);
        EXPECT_EQ(capture.bodies(),
                  "         | Setting Linux paths mapping. Share path: [\\\\srv\\share], Mount point: "
                  "[/mnt/Kavor/share], Share path delimiter: [\\], Enable log: [true]\n");
    }
    // Lies inside the first share, so a path below it matches both records. The longer one must
    // win: "\\srv\share\nested\x" goes to the nested mount point and not to "nested" below the
    // first.
    ctx->SetLinuxPathsMapping("\\\\srv\\share\\nested", "/mnt/Kavor/nested", '\\', false);
    ctx->SetLinuxPathsMapping("nfs41://host/export", "/mnt/Kavor/nfs", '/', false);
    EXPECT_TRUE(ctx->HasLinuxPathsMappings());

    // The rest of a path is joined on as it stands, its leading separator included.
    struct case_t {
        const char* from;
        const char* to;
    };
    // Besides being joined on, the rest has the share's delimiter turned into "/": "\dir\f"
    // becomes "/dir/f" after the added separator. Share names match without regard to case.
    const case_t to_mount[] = {
        {"\\\\srv\\share\\dir\\f", "/mnt/Kavor/share//dir/f"},
        {"\\\\SRV\\Share", "/mnt/Kavor/share"},
        {"\\\\srv\\share\\nested\\x", "/mnt/Kavor/nested//x"},
        {"nfs41://host/export/a/b", "/mnt/Kavor/nfs//a/b"},
    };
    for (const case_t& c : to_mount) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(ctx->MapToNativeMountPoint(c.from), c.to);
    }
    {
        test_support::log_capture_t capture;
        ctx->MapToNativeMountPoint("\\\\srv\\share\\f");
        ctx->MapToNativeMountPoint("\\\\srv\\share\\nested\\f");  // its record does not log
        EXPECT_EQ(capture.bodies(),
                  "         | Share path [\\\\srv\\share\\f] is mapped to [/mnt/Kavor/share//f]\n");
    }
    // The way back turns "/" into the delimiter of the matching record, a backslash for the first
    // share and "/" for the nfs41 one. A path equal to a mount point gets no separator added.
    const case_t to_share[] = {
        {"/mnt/Kavor/share/dir/f", "\\\\srv\\share\\\\dir\\f"},
        {"/mnt/Kavor/share", "\\\\srv\\share"},
        {"/mnt/Kavor/nested", "\\\\srv\\share\\nested"},
        {"/mnt/Kavor/nfs/a", "nfs41://host/export//a"},
    };
    for (const case_t& c : to_share) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(ctx->FindSharePath(c.from), c.to);
    }
    // The wide overloads follow the same rules, and a character outside ASCII must come through
    // the conversion unharmed.
    EXPECT_EQ(ctx->MapToNativeMountPoint(L"\\\\srv\\share\\\u00e9"), L"/mnt/Kavor/share//\u00e9");
    EXPECT_EQ(ctx->FindSharePath(L"/mnt/Kavor/nfs/\u00e9"), L"nfs41://host/export//\u00e9");

    // The share path must end where its delimiter or the path ends.
    EXPECT_EQ(what_of([&] { ctx->MapToNativeMountPoint("\\\\srv\\shares"); }),
              "Failed to find native Linux mount point for share path: [\\\\srv\\shares]");
    // Only paths that look like shares must have a mapping; a local path passes through. In the
    // other direction paths under "/mnt/Kavor/" need one, in any letter case, and others pass
    // through.
    EXPECT_EQ(ctx->MapToNativeMountPoint("/local/path"), "/local/path");
    EXPECT_EQ(what_of([&] { ctx->FindSharePath("/mnt/Kavor/shared"); }),
              "Failed to find share path for absolute path: [/mnt/Kavor/shared]");
    EXPECT_EQ(ctx->FindSharePath("/home/user"), "/home/user");
    EXPECT_EQ(what_of([&] { ctx->MapToNativeMountPoint("nfs3://other/a"); }),
              "Failed to find native Linux mount point for share path: [nfs3://other/a]");
    // Two leading backslashes are enough to be taken for a share path, so this form is refused
    // too.
    EXPECT_EQ(what_of([&] { ctx->MapToNativeMountPoint("\\\\?\\C:\\a"); }),
              "Failed to find native Linux mount point for share path: [\\\\?\\C:\\a]");
    EXPECT_EQ(what_of([&] { ctx->FindSharePath("/MNT/kavor/other"); }),
              "Failed to find share path for absolute path: [/MNT/kavor/other]");
}

// Last in this file: restricted mode cannot be turned off again in this process.
TEST(CommonLibCtx, RestrictedThreadsKeepToRegisteredPrefixes) {
    const boost::shared_ptr<CCommonLibCtx> ctx = CCommonLibCtx::Instance();
    {
        test_support::log_capture_t capture;
        ctx->SetPathForPrefix("kavortest://root", "/srv/kavortest");
        EXPECT_EQ(capture.bodies(),
                  "         | Setting path [/srv/kavortest] for prefix [kavortest://root].\n");
    }
    const std::wstring dummy = ctx->SetPathForPrefix(L"/srv/wide");
    EXPECT_EQ(dummy.substr(0, 9), L"dummy://{");
    EXPECT_EQ(dummy.size(), 8u + 38u);

    struct resolved_t {
        const char* path;
        const char* result;
        bool translated;
    };
    // While the mode is off every path is allowed, even one with "..". The flag tells whether a
    // prefix was replaced, so a path already given in its target form leaves it false.
    const resolved_t open_cases[] = {
        {"kavortest://root/a/b", "/srv/kavortest//a/b", true},
        {"KAVORTEST://root", "/srv/kavortest", true},
        {"/srv/kavortest/x", "/srv/kavortest/x", false},
        {"/etc/x/../y", "/etc/x/../y", false},
    };
    for (const resolved_t& c : open_cases) {
        SCOPED_TRACE(c.path);
        bool translated = false;
        EXPECT_EQ(ctx->ResolvePath(c.path, translated), c.result);
        EXPECT_EQ(translated, c.translated);
        EXPECT_TRUE(ctx->IsPathAllowed(c.path));
    }
    bool translated = false;
    EXPECT_EQ(ctx->ResolvePath(dummy, translated), L"/srv/wide");
    EXPECT_TRUE(translated);

    EXPECT_FALSE(ctx->IsThreadRestricted());
    // Everything above relies on unrestricted behaviour and has to come before this call.
    ctx->EnableRestrictedMode();
    EXPECT_TRUE(ctx->IsRestrictedModeEnabled());
    EXPECT_TRUE(ctx->IsThreadRestricted());

    struct allowed_t {
        const char* path;
        bool allowed;
    };
    const allowed_t allowed_cases[] = {
        {"kavortest://ROOT/a", true},   {"kavortest://root", true},  {"/srv/kavortest", true},
        {"/srv/kavortest\\a", true},    {"/srv/kavortestx", false},  {"/srv/kavortest/../etc", false},
        {"kavortest://root/..", false}, {"../srv/kavortest", false}, {"MEMFS://x", true},
        {"/etc/passwd", false},
    };
    for (const allowed_t& c : allowed_cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ctx->IsPathAllowed(c.path), c.allowed);
    }
    // ResolvePath throws where IsPathAllowed returns false, and the message tells an unregistered
    // path from one with "..".
    EXPECT_EQ(what_of([&] { ctx->ResolvePath("/etc/passwd", translated); }),
              "[/etc/passwd] is not a relative path.");
    EXPECT_EQ(what_of([&] { ctx->ResolvePath("kavortest://root/..", translated); }),
              "Thread in restricted mode cannot support ../ paths: kavortest://root/..");
    EXPECT_EQ(ctx->ResolvePath("cloudfs://a", translated), "cloudfs://a");

    // A thread whose context carries the mark is exempt.
    bool exempt = false;
    bool allowed = false;
    // The mark belongs to the current thread's context, so a thread of its own keeps it off the
    // thread that runs the tests.
    std::thread worker([&] {
        synch::CThreadContext::GetCurrent()->SetRestrictedMode();
        exempt = !ctx->IsThreadRestricted();
        allowed = ctx->IsPathAllowed("/etc/passwd");
    });
    worker.join();
    EXPECT_TRUE(exempt);
    EXPECT_TRUE(allowed);
}
