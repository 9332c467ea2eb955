// The `zfs` front command against a fresh zfs-fuse pool: what it adds (send -P -v [-n] with
// progress, holds) and that the rest passes through.
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/zfs_pool_test.h"

namespace {

using zfsstandin::ChildLaunch;
using zfsstandin::ChildProcess;
using zfsstandin::StdioMode;
using zfsstandin::ToolResult;

ChildLaunch FrontLaunch(const std::vector<std::string>& args) {
    ChildLaunch launch;
    launch.path = test_support::ZfsTestEnvironment::FrontCommandFolder() + "/zfs";
    launch.args = args;
    launch.env = {{"PATH", test_support::ZfsTestEnvironment::PathWithFrontCommand()}};
    return launch;
}

ToolResult Front(const std::vector<std::string>& args) {
    return zfsstandin::RunTool(FrontLaunch(args));
}

ToolResult Real(const std::vector<std::string>& args) {
    return zfsstandin::RunTool(zfsstandin::kRealZfs, args);
}

void WriteRandomFile(const std::string& path, std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto& c : data) {
        c = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A send piped into a receive by the test itself, which starts draining the stream only once the
// send has printed its first progress line: the send then lasts longer than a second however fast
// the machine is, without a sleep anywhere.
struct PipedSend {
    std::vector<std::string> sendErrorLines;
    uint64_t bytes = 0;
    zfsstandin::ExitStatus send;
    zfsstandin::ExitStatus receive;
    std::string receiveError;
};

PipedSend SendIntoReceive(const std::vector<std::string>& sendArgs,
                          const std::vector<std::string>& receiveArgs) {
    PipedSend result;
    ChildLaunch receiveLaunch = FrontLaunch(receiveArgs);
    receiveLaunch.in = StdioMode::kPipe;
    receiveLaunch.out = StdioMode::kNull;
    ChildProcess receive(receiveLaunch);
    ChildProcess send(FrontLaunch(sendArgs));

    std::string errorText;
    auto readError = [&]() {
        char buffer[4096];
        const ssize_t n = ::read(send.StderrFd(), buffer, sizeof buffer);
        if (n <= 0) {
            send.CloseStderr();
            return;
        }
        errorText.append(buffer, static_cast<std::size_t>(n));
    };
    // Estimate, size, first progress line: three lines before any byte of the stream is read.
    while (send.StderrFd() >= 0 && std::count(errorText.begin(), errorText.end(), '\n') < 3) {
        readError();
    }
    char buffer[65536];
    while (send.StdoutFd() >= 0 || send.StderrFd() >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        if (send.StdoutFd() >= 0) {
            fds[count++] = {send.StdoutFd(), POLLIN, 0};
        }
        if (send.StderrFd() >= 0) {
            fds[count++] = {send.StderrFd(), POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == send.StderrFd()) {
                readError();
                continue;
            }
            const ssize_t n = ::read(send.StdoutFd(), buffer, sizeof buffer);
            if (n <= 0) {
                send.CloseStdout();
                receive.CloseStdin();
                continue;
            }
            result.bytes += static_cast<uint64_t>(n);
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    ::write(receive.StdinFd(), buffer + done, static_cast<std::size_t>(n - done));
                if (w <= 0) {
                    break;
                }
                done += w;
            }
        }
    }
    receive.CloseStdin();
    result.send = send.Wait();
    char text[4096];
    for (ssize_t n; (n = ::read(receive.StderrFd(), text, sizeof text)) > 0;) {
        result.receiveError.append(text, static_cast<std::size_t>(n));
    }
    result.receive = receive.Wait();
    result.sendErrorLines = zfsstandin::SplitLines(errorText);
    return result;
}

class FrontCommandTest : public test_support::ZfsPoolTest {
protected:
    void SetUp() override {
        ZfsPoolTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        dataset_ = Pool().Name() + "/ds";
        ASSERT_TRUE(Real({"create", dataset_}).Succeeded());
        files_ = Pool().Mountpoint() + "/ds";
    }
    std::string dataset_;
    std::string files_;  // where the dataset is mounted
};

TEST_F(FrontCommandTest, DryRunPrintsEstimateAndSizeWithTheStreamsByteCount) {
    WriteRandomFile(files_ + "/file one", 200 << 10, 1);
    ASSERT_TRUE(Real({"snapshot", dataset_ + "@a"}).Succeeded());
    WriteRandomFile(files_ + "/file two", 100 << 10, 2);
    ASSERT_TRUE(Real({"snapshot", dataset_ + "@b"}).Succeeded());

    const ToolResult full = Front({"send", "-P", "-v", "-n", dataset_ + "@a"});
    ASSERT_TRUE(full.Succeeded()) << full.ErrorText();
    const std::string fullBytes = std::to_string(Real({"send", dataset_ + "@a"}).out.size());
    EXPECT_EQ(zfsstandin::SplitLines(full.out),
              (std::vector<std::string>{"full\t" + dataset_ + "@a\t" + fullBytes, "size\t" + fullBytes}));
    EXPECT_EQ(full.err, "");

    const ToolResult incremental = Front({"send", "-P", "-v", "-n", "-i", dataset_ + "@a", dataset_ + "@b"});
    ASSERT_TRUE(incremental.Succeeded()) << incremental.ErrorText();
    const std::string incrementalBytes =
        std::to_string(Real({"send", "-i", dataset_ + "@a", dataset_ + "@b"}).out.size());
    EXPECT_EQ(zfsstandin::SplitLines(incremental.out),
              (std::vector<std::string>{"incremental\ta\t" + dataset_ + "@b\t" + incrementalBytes,
                                        "size\t" + incrementalBytes}));

    const ToolResult missing = Front({"send", "-P", "-v", "-n", dataset_ + "@missing"});
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

TEST_F(FrontCommandTest, FullAndIncrementalSendsIntoReceiveCopyTheDataAndReportProgress) {
    // Random data does not compress: over 1 MiB stays over 1 MiB, more than the pipes hold.
    WriteRandomFile(files_ + "/file one", 1200 << 10, 3);
    ASSERT_TRUE(Real({"snapshot", dataset_ + "@a"}).Succeeded());
    const std::string copy = Pool().Name() + "/copy";
    const std::regex progress("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\t[0-9]+\t" + dataset_ + "@[ab]");

    const PipedSend full = SendIntoReceive({"send", "-P", "-v", dataset_ + "@a"}, {"receive", copy});
    ASSERT_TRUE(full.send.Succeeded()) << full.send.Describe();
    ASSERT_TRUE(full.receive.Succeeded()) << full.receiveError;
    ASSERT_GE(full.sendErrorLines.size(), 3u) << testing::PrintToString(full.sendErrorLines);
    EXPECT_EQ(full.sendErrorLines[0], "full\t" + dataset_ + "@a\t" + std::to_string(full.bytes));
    EXPECT_EQ(full.sendErrorLines[1], "size\t" + std::to_string(full.bytes));
    for (std::size_t i = 2; i < full.sendErrorLines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(full.sendErrorLines[i], progress)) << full.sendErrorLines[i];
    }
    EXPECT_EQ(ReadFile(Pool().Mountpoint() + "/copy/file one"), ReadFile(files_ + "/file one"));

    WriteRandomFile(files_ + "/file two", 1100 << 10, 4);
    ASSERT_TRUE(Real({"snapshot", dataset_ + "@b"}).Succeeded());
    // Reading the copy touched its access times, so the receive has to roll it back first.
    const PipedSend incremental = SendIntoReceive(
        {"send", "-P", "-v", "-i", dataset_ + "@a", dataset_ + "@b"}, {"receive", "-F", copy});
    ASSERT_TRUE(incremental.send.Succeeded()) << incremental.send.Describe();
    ASSERT_TRUE(incremental.receive.Succeeded()) << incremental.receiveError;
    ASSERT_GE(incremental.sendErrorLines.size(), 3u) << testing::PrintToString(incremental.sendErrorLines);
    EXPECT_EQ(incremental.sendErrorLines[0],
              "incremental\ta\t" + dataset_ + "@b\t" + std::to_string(incremental.bytes));
    EXPECT_EQ(incremental.sendErrorLines[1], "size\t" + std::to_string(incremental.bytes));
    for (std::size_t i = 2; i < incremental.sendErrorLines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(incremental.sendErrorLines[i], progress))
            << incremental.sendErrorLines[i];
    }
    EXPECT_EQ(ReadFile(Pool().Mountpoint() + "/copy/file one"), ReadFile(files_ + "/file one"));
    EXPECT_EQ(ReadFile(Pool().Mountpoint() + "/copy/file two"), ReadFile(files_ + "/file two"));
}

TEST_F(FrontCommandTest, ShellPipelineFindsTheFrontCommandOnPathAndKeepsTheReceivesExitCode) {
    WriteRandomFile(files_ + "/file", 10 << 10, 5);
    ASSERT_TRUE(Real({"snapshot", dataset_ + "@a"}).Succeeded());
    // The names reach the pipeline as positional words, never as shell text.
    auto pipeline = [&](const std::string& target) {
        zfsstandin::ChildLaunch launch;
        launch.path = "/bin/bash";
        launch.args = {"-c", "zfs send -P -v \"$1\" | zfs receive \"$2\"", "bash", dataset_ + "@a", target};
        launch.env = {{"PATH", test_support::ZfsTestEnvironment::PathWithFrontCommand()}};
        return zfsstandin::RunTool(launch);
    };
    const ToolResult copied = pipeline(Pool().Name() + "/copy");
    ASSERT_TRUE(copied.Succeeded()) << copied.ErrorText();
    EXPECT_NE(copied.err.find("\nsize\t"), std::string::npos) << copied.err;
    EXPECT_EQ(ReadFile(Pool().Mountpoint() + "/copy/file"), ReadFile(files_ + "/file"));
    const ToolResult again = pipeline(Pool().Name() + "/copy");
    EXPECT_FALSE(again.Succeeded());

    const ToolResult listed = Front({"list", "-H", "-o", "name", "-r", Pool().Name()});
    ASSERT_TRUE(listed.Succeeded()) << listed.ErrorText();
    EXPECT_EQ(zfsstandin::SplitLines(listed.out),
              (std::vector<std::string>{Pool().Name(), Pool().Name() + "/copy", dataset_}));
}

TEST_F(FrontCommandTest, HoldsMadeThroughItAreListedUntilReleased) {
    const std::string snapshot = dataset_ + "@a";
    ASSERT_TRUE(Real({"snapshot", snapshot}).Succeeded());
    auto tags = [&](const std::vector<std::string>& args) {
        std::vector<std::string> holds = {"holds", "-H"};
        holds.insert(holds.end(), args.begin(), args.end());
        const ToolResult listed = Front(holds);
        EXPECT_TRUE(listed.Succeeded()) << listed.ErrorText();
        std::vector<std::string> rows;
        for (const auto& line : zfsstandin::SplitLines(listed.out)) {
            const auto fields = zfsstandin::SplitTabs(line);
            rows.push_back(fields.size() == 3 ? fields[0] + " " + fields[1] : "bad line: " + line);
        }
        return rows;
    };
    EXPECT_TRUE(tags({snapshot}).empty());
    ASSERT_TRUE(Front({"hold", "keep me", snapshot}).Succeeded());
    ASSERT_TRUE(Front({"hold", "second", snapshot}).Succeeded());
    EXPECT_EQ(tags({snapshot}), (std::vector<std::string>{snapshot + " keep me", snapshot + " second"}));

    // A refused hold is recorded no more than a hold on a snapshot that does not exist.
    const ToolResult twice = Front({"hold", "keep me", snapshot});
    EXPECT_EQ(twice.status.code, 1);
    EXPECT_NE(twice.err.find("tag already exists"), std::string::npos) << twice.err;
    EXPECT_FALSE(Front({"hold", "x", dataset_ + "@missing"}).Succeeded());
    ASSERT_TRUE(Front({"release", "keep me", snapshot}).Succeeded());
    EXPECT_EQ(tags({snapshot}), std::vector<std::string>{snapshot + " second"});

    // Recursive holds reach the same-named snapshots below.
    ASSERT_TRUE(Real({"create", dataset_ + "/child"}).Succeeded());
    ASSERT_TRUE(Real({"snapshot", "-r", dataset_ + "@r"}).Succeeded());
    ASSERT_TRUE(Front({"hold", "-r", "tree", dataset_ + "@r"}).Succeeded());
    EXPECT_EQ(tags({"-r", dataset_ + "@r"}),
              (std::vector<std::string>{dataset_ + "@r tree", dataset_ + "/child@r tree"}));
    ASSERT_TRUE(Front({"release", "-r", "tree", dataset_ + "@r"}).Succeeded());
    EXPECT_TRUE(tags({"-r", dataset_ + "@r"}).empty());

    // A hold made around the front command leaves the tags unknown: said plainly, not guessed.
    ASSERT_TRUE(Real({"hold", "sneaky", snapshot}).Succeeded());
    const ToolResult unknown = Front({"holds", snapshot});
    EXPECT_EQ(unknown.status.code, 1);
    EXPECT_NE(unknown.err.find("it has 2 user holds but 1 tags were recorded"), std::string::npos)
        << unknown.err;
    ASSERT_TRUE(Real({"release", "sneaky", snapshot}).Succeeded());
    ASSERT_TRUE(Front({"release", "second", snapshot}).Succeeded());
    EXPECT_TRUE(tags({snapshot}).empty());
}

}  // namespace
