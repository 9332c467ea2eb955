// The `zfs` front command against a fresh zfs-fuse pool: what it adds (send -P -v [-n] with
// progress, holds, a forced receive over a mounted file system) and that the rest passes through;
// and the `zpool` front command's destroy.
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/front_commands.h"
#include "platform/zfs/tests/front_command_run.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
#include "tests/support/zfs_pool_test.h"

namespace {

using test_support::read_file;
using zfsstandin::child_launch_t;
using zfsstandin::child_process_t;
using zfsstandin::stdio_mode_t;
using zfsstandin::tool_result_t;

tool_result_t real_zfs(const std::vector<std::string>& args) {
    return zfsstandin::run_tool(zfsstandin::kRealZfs, args);
}

void write_random_file(const std::string& path, std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto& c : data) {
        c = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary) << data;
}

// A send piped into a receive by the test itself, which starts draining the stream only once the
// send has printed its first progress line: the send then lasts longer than a second however fast
// the machine is, without a sleep anywhere.
struct piped_send_t {
    std::vector<std::string> send_error_lines;
    uint64_t bytes = 0;
    zfsstandin::exit_status_t send;
    zfsstandin::exit_status_t receive;
    std::string receive_error;
};

piped_send_t send_into_receive(const std::vector<std::string>& send_args,
                               const std::vector<std::string>& receive_args) {
    piped_send_t result;
    child_launch_t receive_launch = test_support::front_command_launch(receive_args);
    receive_launch.in = stdio_mode_t::kPipe;
    receive_launch.out = stdio_mode_t::kNull;
    child_process_t receive(receive_launch);
    child_process_t send(test_support::front_command_launch(send_args));

    std::string error_text;
    auto read_error = [&]() {
        char buffer[4096];
        const ssize_t n = ::read(send.stderr_fd(), buffer, sizeof buffer);
        if (n <= 0) {
            send.close_stderr();
            return;
        }
        error_text.append(buffer, static_cast<std::size_t>(n));
    };
    // Estimate, size, first progress line: three lines before any byte of the stream is read.
    while (send.stderr_fd() >= 0 && std::count(error_text.begin(), error_text.end(), '\n') < 3) {
        read_error();
    }
    char buffer[65536];
    while (send.stdout_fd() >= 0 || send.stderr_fd() >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        if (send.stdout_fd() >= 0) {
            fds[count++] = {send.stdout_fd(), POLLIN, 0};
        }
        if (send.stderr_fd() >= 0) {
            fds[count++] = {send.stderr_fd(), POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == send.stderr_fd()) {
                read_error();
                continue;
            }
            const ssize_t n = ::read(send.stdout_fd(), buffer, sizeof buffer);
            if (n <= 0) {
                send.close_stdout();
                receive.close_stdin();
                continue;
            }
            result.bytes += static_cast<uint64_t>(n);
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    ::write(receive.stdin_fd(), buffer + done, static_cast<std::size_t>(n - done));
                if (w <= 0) {
                    break;
                }
                done += w;
            }
        }
    }
    receive.close_stdin();
    result.send = send.wait();
    char text[4096];
    for (ssize_t n; (n = ::read(receive.stderr_fd(), text, sizeof text)) > 0;) {
        result.receive_error.append(text, static_cast<std::size_t>(n));
    }
    result.receive = receive.wait();
    result.send_error_lines = zfsstandin::split_lines(error_text);
    return result;
}

class FrontCommandTest : public test_support::ZfsPoolTest {
protected:
    void SetUp() override {
        ZfsPoolTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        dataset_ = pool().name() + "/ds";
        ASSERT_TRUE(real_zfs({"create", dataset_}).succeeded());
        files_ = pool().mountpoint() + "/ds";
    }
    std::string dataset_;
    std::string files_;  // where the dataset is mounted
};

TEST_F(FrontCommandTest, DryRunPrintsEstimateAndSizeWithTheStreamsByteCount) {
    write_random_file(files_ + "/file one", 200 << 10, 1);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    write_random_file(files_ + "/file two", 100 << 10, 2);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@b"}).succeeded());

    const tool_result_t full = test_support::run_front_command({"send", "-P", "-v", "-n", dataset_ + "@a"});
    ASSERT_TRUE(full.succeeded()) << full.error_text();
    const std::string full_bytes = std::to_string(real_zfs({"send", dataset_ + "@a"}).out.size());
    EXPECT_EQ(zfsstandin::split_lines(full.out),
              (std::vector<std::string>{"full\t" + dataset_ + "@a\t" + full_bytes, "size\t" + full_bytes}));
    EXPECT_EQ(full.err, "");

    const tool_result_t incremental =
        test_support::run_front_command({"send", "-P", "-v", "-n", "-i", dataset_ + "@a", dataset_ + "@b"});
    ASSERT_TRUE(incremental.succeeded()) << incremental.error_text();
    const std::string incremental_bytes =
        std::to_string(real_zfs({"send", "-i", dataset_ + "@a", dataset_ + "@b"}).out.size());
    EXPECT_EQ(zfsstandin::split_lines(incremental.out),
              (std::vector<std::string>{"incremental\ta\t" + dataset_ + "@b\t" + incremental_bytes,
                                        "size\t" + incremental_bytes}));

    const tool_result_t missing =
        test_support::run_front_command({"send", "-P", "-v", "-n", dataset_ + "@missing"});
    EXPECT_FALSE(missing.succeeded());
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

TEST_F(FrontCommandTest, FullAndIncrementalSendsIntoReceiveCopyTheDataAndReportProgress) {
    // Random data does not compress: over 1 MiB stays over 1 MiB, more than the pipes hold.
    write_random_file(files_ + "/file one", 1200 << 10, 3);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    const std::string copy = pool().name() + "/copy";
    const std::regex progress("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\t[0-9]+\t" + dataset_ + "@[ab]");

    const piped_send_t full = send_into_receive({"send", "-P", "-v", dataset_ + "@a"}, {"receive", copy});
    ASSERT_TRUE(full.send.succeeded()) << full.send.describe();
    ASSERT_TRUE(full.receive.succeeded()) << full.receive_error;
    ASSERT_GE(full.send_error_lines.size(), 3u) << testing::PrintToString(full.send_error_lines);
    EXPECT_EQ(full.send_error_lines[0], "full\t" + dataset_ + "@a\t" + std::to_string(full.bytes));
    EXPECT_EQ(full.send_error_lines[1], "size\t" + std::to_string(full.bytes));
    for (std::size_t i = 2; i < full.send_error_lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(full.send_error_lines[i], progress)) << full.send_error_lines[i];
    }
    EXPECT_EQ(read_file(pool().mountpoint() + "/copy/file one"), read_file(files_ + "/file one"));

    write_random_file(files_ + "/file two", 1100 << 10, 4);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@b"}).succeeded());
    // Reading the copy touched its access times, so the receive has to roll it back first.
    const piped_send_t incremental = send_into_receive(
        {"send", "-P", "-v", "-i", dataset_ + "@a", dataset_ + "@b"}, {"receive", "-F", copy});
    ASSERT_TRUE(incremental.send.succeeded()) << incremental.send.describe();
    ASSERT_TRUE(incremental.receive.succeeded()) << incremental.receive_error;
    ASSERT_GE(incremental.send_error_lines.size(), 3u)
        << testing::PrintToString(incremental.send_error_lines);
    EXPECT_EQ(incremental.send_error_lines[0],
              "incremental\ta\t" + dataset_ + "@b\t" + std::to_string(incremental.bytes));
    EXPECT_EQ(incremental.send_error_lines[1], "size\t" + std::to_string(incremental.bytes));
    for (std::size_t i = 2; i < incremental.send_error_lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(incremental.send_error_lines[i], progress))
            << incremental.send_error_lines[i];
    }
    EXPECT_EQ(read_file(pool().mountpoint() + "/copy/file one"), read_file(files_ + "/file one"));
    EXPECT_EQ(read_file(pool().mountpoint() + "/copy/file two"), read_file(files_ + "/file two"));
}

TEST_F(FrontCommandTest, ShellPipelineFindsTheFrontCommandOnPathAndKeepsTheReceivesExitCode) {
    write_random_file(files_ + "/file", 10 << 10, 5);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    // The names reach the pipeline as positional words, never as shell text.
    auto pipeline = [&](const std::string& target) {
        zfsstandin::child_launch_t launch;
        launch.path = "/bin/bash";
        launch.args = {"-c", "zfs send -P -v \"$1\" | zfs receive \"$2\"", "bash", dataset_ + "@a", target};
        launch.env = {{"PATH", test_support::zfs_test_environment_t::path_with_front_command()}};
        return zfsstandin::run_tool(launch);
    };
    const tool_result_t copied = pipeline(pool().name() + "/copy");
    ASSERT_TRUE(copied.succeeded()) << copied.error_text();
    EXPECT_NE(copied.err.find("\nsize\t"), std::string::npos) << copied.err;
    EXPECT_EQ(read_file(pool().mountpoint() + "/copy/file"), read_file(files_ + "/file"));
    const tool_result_t again = pipeline(pool().name() + "/copy");
    EXPECT_FALSE(again.succeeded());

    const tool_result_t listed =
        test_support::run_front_command({"list", "-H", "-o", "name", "-r", pool().name()});
    ASSERT_TRUE(listed.succeeded()) << listed.error_text();
    EXPECT_EQ(zfsstandin::split_lines(listed.out),
              (std::vector<std::string>{pool().name(), pool().name() + "/copy", dataset_}));
}

TEST_F(FrontCommandTest, AForcedFullReceiveReplacesAMountedFileSystemAndMountsItAgain) {
    write_random_file(files_ + "/file", 10 << 10, 6);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    auto pipeline = [&](const std::string& script, const std::string& target) {
        zfsstandin::child_launch_t launch;
        launch.path = "/bin/bash";
        launch.args = {"-c", script, "bash", dataset_ + "@a", target};
        launch.env = {{"PATH", test_support::zfs_test_environment_t::path_with_front_command()}};
        return zfsstandin::run_tool(launch);
    };
    auto mounted = [&](const std::string& target) {
        return zfsstandin::split_lines(real_zfs({"get", "-H", "-o", "value", "mounted", target}).out);
    };
    // zfs-fuse alone fails most such receives, but not all: several fresh targets, each as a
    // backup target is made (created, mounted at its own folder) and filled.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string target = pool().name() + "/loop_" + std::to_string(i);
        const std::string folder = pool().mountpoint() + "/loop target " + std::to_string(i);
        ASSERT_TRUE(real_zfs({"create", "-o", "mountpoint=" + folder, target}).succeeded());
        ASSERT_EQ(mounted(target), std::vector<std::string>{"yes"});
        const tool_result_t copied = pipeline("zfs send -P -v \"$1\" | zfs receive -F \"$2\"", target);
        ASSERT_TRUE(copied.succeeded()) << copied.error_text();
        EXPECT_EQ(mounted(target), std::vector<std::string>{"yes"});
        EXPECT_EQ(read_file(folder + "/file"), read_file(files_ + "/file"));
    }
    // What tells a receive that zfs-fuse misreports: the begin record of its stream.
    zfsstandin::stream_begin_t begin;
    ASSERT_TRUE(zfsstandin::parse_stream_begin(real_zfs({"send", dataset_ + "@a"}).out, &begin));
    EXPECT_EQ(begin.to_name, dataset_ + "@a");
    EXPECT_EQ(
        std::to_string(begin.to_guid),
        zfsstandin::split_lines(real_zfs({"get", "-H", "-p", "-o", "value", "guid", dataset_ + "@a"}).out)
            .at(0));

    // A receive that fails leaves the target mounted as it was.
    const std::string target = pool().name() + "/loop_0";
    const tool_result_t refused = pipeline("echo not a stream | zfs receive -F \"$2\"", target);
    EXPECT_FALSE(refused.succeeded());
    EXPECT_EQ(mounted(target), std::vector<std::string>{"yes"});
    EXPECT_EQ(read_file(pool().mountpoint() + "/loop target 0/file"), read_file(files_ + "/file"));
}

// zfs-fuse closes an unmounted file system's FUSE descriptor twice, a few milliseconds after the
// unmount, taking with it a descriptor the daemon took in between: that of a send starting beside
// the receive in a pipeline ("internal error: Bad file descriptor"). The forced receive over a
// mounted target therefore takes the stream before it unmounts the target: once a write of more
// than a pipe holds has gone through, the receive has read the stream, and the target is mounted
// still.
TEST_F(FrontCommandTest, AForcedReceiveOverAMountedFileSystemTakesItsStreamBeforeItUnmountsIt) {
    write_random_file(files_ + "/file", 1 << 20, 8);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    const tool_result_t sent = real_zfs({"send", dataset_ + "@a"});
    ASSERT_TRUE(sent.succeeded()) << sent.error_text();
    const std::string& stream = sent.out;
    ASSERT_GT(stream.size(), std::size_t{768} << 10);
    const std::string target = pool().name() + "/loop";
    const std::string folder = pool().mountpoint() + "/loop target";
    ASSERT_TRUE(real_zfs({"create", "-o", "mountpoint=" + folder, target}).succeeded());
    auto mounted = [&] {
        return zfsstandin::split_lines(real_zfs({"get", "-H", "-o", "value", "mounted", target}).out);
    };

    child_launch_t launch = test_support::front_command_launch({"receive", "-F", target});
    launch.in = stdio_mode_t::kPipe;
    launch.out = stdio_mode_t::kNull;
    launch.err = stdio_mode_t::kPipe;
    child_process_t receive(launch);
    auto write_part = [&](std::size_t from, std::size_t to) {
        for (std::size_t done = from; done < to;) {
            const ssize_t n = ::write(receive.stdin_fd(), stream.data() + done, to - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    const std::size_t half = std::size_t{512} << 10;
    ASSERT_TRUE(write_part(0, half));
    EXPECT_EQ(mounted(), std::vector<std::string>{"yes"});
    ASSERT_TRUE(write_part(half, stream.size()));
    receive.close_stdin();
    std::string error;
    char text[4096];
    for (ssize_t n; (n = ::read(receive.stderr_fd(), text, sizeof text)) > 0;) {
        error.append(text, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(receive.wait().succeeded()) << error;
    EXPECT_EQ(mounted(), std::vector<std::string>{"yes"});
    EXPECT_EQ(read_file(folder + "/file"), read_file(files_ + "/file"));
}

// As a loop backup and its undo go: the target made again under the same name at the same folder
// (one without a blank, which zfs-fuse unshares as it unmounts), each time right after the last
// one was unmounted and destroyed. The daemon lets go of a just unmounted file system
// asynchronously and may refuse the receive before it took the stream.
TEST_F(FrontCommandTest, AForcedFullReceiveIntoATargetMadeAgainSucceedsEachTime) {
    write_random_file(files_ + "/file", 10 << 10, 7);
    ASSERT_TRUE(real_zfs({"snapshot", dataset_ + "@a"}).succeeded());
    test_support::temp_folder_t plain("kavor-plain");
    const std::string target = pool().name() + "/loop";
    const std::string folder = plain.path() + "/loop";
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(real_zfs({"create", "-o", "mountpoint=" + folder, target}).succeeded());
        zfsstandin::child_launch_t launch;
        launch.path = "/bin/bash";
        launch.args = {"-c", "zfs send -P -v \"$1\" | zfs receive -F \"$2\"", "bash", dataset_ + "@a",
                       target};
        launch.env = {{"PATH", test_support::zfs_test_environment_t::path_with_front_command()}};
        const tool_result_t copied = zfsstandin::run_tool(launch);
        EXPECT_TRUE(copied.succeeded()) << copied.error_text();
        EXPECT_EQ(read_file(folder + "/file"), read_file(files_ + "/file"));
        const tool_result_t destroyed = test_support::run_front_command({"destroy", "-r", target});
        ASSERT_TRUE(destroyed.succeeded()) << destroyed.error_text();
    }
}

TEST_F(FrontCommandTest, HoldsMadeThroughItAreListedUntilReleased) {
    const std::string snapshot = dataset_ + "@a";
    ASSERT_TRUE(real_zfs({"snapshot", snapshot}).succeeded());
    auto tags = [&](const std::vector<std::string>& args) {
        std::vector<std::string> holds = {"holds", "-H"};
        holds.insert(holds.end(), args.begin(), args.end());
        const tool_result_t listed = test_support::run_front_command(holds);
        EXPECT_TRUE(listed.succeeded()) << listed.error_text();
        std::vector<std::string> rows;
        for (const auto& line : zfsstandin::split_lines(listed.out)) {
            const auto fields = zfsstandin::split_tabs(line);
            rows.push_back(fields.size() == 3 ? fields[0] + " " + fields[1] : "bad line: " + line);
        }
        return rows;
    };
    EXPECT_TRUE(tags({snapshot}).empty());
    ASSERT_TRUE(test_support::run_front_command({"hold", "keep me", snapshot}).succeeded());
    ASSERT_TRUE(test_support::run_front_command({"hold", "second", snapshot}).succeeded());
    EXPECT_EQ(tags({snapshot}), (std::vector<std::string>{snapshot + " keep me", snapshot + " second"}));

    // A refused hold is recorded no more than a hold on a snapshot that does not exist.
    const tool_result_t twice = test_support::run_front_command({"hold", "keep me", snapshot});
    EXPECT_EQ(twice.status.code, 1);
    EXPECT_NE(twice.err.find("tag already exists"), std::string::npos) << twice.err;
    EXPECT_FALSE(test_support::run_front_command({"hold", "x", dataset_ + "@missing"}).succeeded());
    ASSERT_TRUE(test_support::run_front_command({"release", "keep me", snapshot}).succeeded());
    EXPECT_EQ(tags({snapshot}), std::vector<std::string>{snapshot + " second"});

    // Recursive holds reach the same-named snapshots below.
    ASSERT_TRUE(real_zfs({"create", dataset_ + "/child"}).succeeded());
    ASSERT_TRUE(real_zfs({"snapshot", "-r", dataset_ + "@r"}).succeeded());
    ASSERT_TRUE(test_support::run_front_command({"hold", "-r", "tree", dataset_ + "@r"}).succeeded());
    EXPECT_EQ(tags({"-r", dataset_ + "@r"}),
              (std::vector<std::string>{dataset_ + "@r tree", dataset_ + "/child@r tree"}));
    ASSERT_TRUE(test_support::run_front_command({"release", "-r", "tree", dataset_ + "@r"}).succeeded());
    EXPECT_TRUE(tags({"-r", dataset_ + "@r"}).empty());

    // A hold made around the front command leaves the tags unknown: said plainly, not guessed.
    ASSERT_TRUE(real_zfs({"hold", "sneaky", snapshot}).succeeded());
    const tool_result_t unknown = test_support::run_front_command({"holds", snapshot});
    EXPECT_EQ(unknown.status.code, 1);
    EXPECT_NE(unknown.err.find("it has 2 user holds but 1 tags were recorded"), std::string::npos)
        << unknown.err;
    ASSERT_TRUE(real_zfs({"release", "sneaky", snapshot}).succeeded());
    ASSERT_TRUE(test_support::run_front_command({"release", "second", snapshot}).succeeded());
    EXPECT_TRUE(tags({snapshot}).empty());
}

// zfs-fuse calls a pool busy for a moment after its destroy unmounted the pool's file systems, as
// long as the kernel still hands the last releases to the daemon. A copy of the pool's mount in
// another mount namespace holds it busy in the same way, for as long as the test lets it.
TEST_F(FrontCommandTest, ZpoolDestroyWaitsOutAPoolBusyForAMoment) {
    child_launch_t holder_launch;
    holder_launch.path = "/usr/bin/unshare";
    holder_launch.args = {
        "--mount", "--propagation", "unchanged", "/bin/sh", "-c", "echo held; read line || true"};
    holder_launch.in = stdio_mode_t::kPipe;
    holder_launch.err = stdio_mode_t::kNull;
    child_process_t holder(holder_launch);
    char held[5] = {};
    ASSERT_EQ(::read(holder.stdout_fd(), held, 5), 5);
    ASSERT_EQ(std::string(held, 5), "held\n");
    const tool_result_t refused = zfsstandin::run_tool(zfsstandin::kRealZpool, {"destroy", pool().name()});
    EXPECT_NE(refused.err.find("pool is busy"), std::string::npos) << refused.error_text();

    const std::string log = folder() + "/tools.log";
    child_launch_t destroy_launch;
    destroy_launch.path = test_support::zfs_test_environment_t::front_command_folder() + "/zpool";
    destroy_launch.args = {"destroy", pool().name()};
    destroy_launch.env = {{"KAVOR_ZFS_STANDIN_TOOL_LOG", log}};
    child_process_t destroy(destroy_launch);
    // Its second try shows that the first met the busy pool; then the holder lets go.
    const std::string tried = std::string(zfsstandin::kRealZpool) + " destroy " + pool().name() + "\n";
    ASSERT_TRUE(test_support::wait_for_file_text(log, tried));
    ASSERT_TRUE(test_support::wait_for_file_text_from(log, read_file(log).find(tried) + 1, tried));
    holder.close_stdin();
    EXPECT_TRUE(holder.wait().succeeded());

    const zfsstandin::exit_status_t destroyed = destroy.wait();
    EXPECT_TRUE(destroyed.succeeded()) << destroyed.describe();
    EXPECT_FALSE(zfsstandin::run_tool(zfsstandin::kRealZpool, {"list", "-H", pool().name()}).succeeded());
}

}  // namespace
