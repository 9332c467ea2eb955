#include "platform/zfs/front_commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

std::string ShortSnapshotName(const std::string& name) {
    const std::size_t at = name.find('@');
    return at == std::string::npos ? name : name.substr(at + 1);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void WriteText(int fd, const std::string& text) {
    WriteAll(fd, text.data(), text.size());
}

ChildLaunch RealSend(const SendRequest& request) {
    ChildLaunch launch;
    launch.path = kRealZfs;
    launch.argv0 = "zfs";
    launch.args = request.RealArgs();
    launch.in = StdioMode::kNull;
    launch.out = StdioMode::kPipe;
    launch.err = StdioMode::kInherit;
    return launch;
}

// Reads `fd` to its end (or a read error) and hands each piece to `take`, until `take` returns false.
template <typename Take>
void ReadPieces(int fd, Take take) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || !take(buffer, static_cast<std::size_t>(n))) {
            return;
        }
    }
}

// Runs zfs-fuse's send into a counter: the exact size of the stream, which a current ZFS estimates.
ExitStatus CountStream(const SendRequest& request, uint64_t* bytes) {
    ChildProcess child(RealSend(request));
    *bytes = 0;
    ReadPieces(child.StdoutFd(), [bytes](const char*, std::size_t n) {
        *bytes += n;
        return true;
    });
    child.CloseStdout();
    return child.Wait();
}

// Prints a progress line every second, as the send's progress thread of a current ZFS does.
class ProgressPrinter {
public:
    ProgressPrinter(const SendRequest& request, const std::atomic<uint64_t>& bytes)
        : request_(request), bytes_(bytes), thread_([this] { Run(); }) {}
    ~ProgressPrinter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        bool header = !request_.parsable;
        for (;;) {
            next += std::chrono::seconds(1);
            if (wake_.wait_until(lock, next, [this] { return stopped_; })) {
                return;
            }
            if (header) {
                WriteText(2, "TIME        SENT   SNAPSHOT\n");
                header = false;
            }
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            WriteText(2, ProgressLine(request_, local, bytes_.load()));
        }
    }

    const SendRequest& request_;
    const std::atomic<uint64_t>& bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace

int ExitCode(const ExitStatus& status) {
    return status.signal != 0 ? 128 + status.signal : status.code;
}

std::vector<std::string> SendRequest::RealArgs() const {
    std::vector<std::string> args = {"send"};
    if (!passedFlags.empty()) {
        args.push_back("-" + passedFlags);
    }
    if (!incrementalOption.empty()) {
        args.push_back(incrementalOption);
        args.push_back(base);
    }
    if (!snapshot.empty() && snapshot[0] == '-') {
        args.push_back("--");
    }
    args.push_back(snapshot);
    return args;
}

SendRequest ParseSendArgs(const std::vector<std::string>& args) {
    SendRequest request;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        for (std::size_t c = 1; c < arg.size(); ++c) {
            const char flag = arg[c];
            if (flag == 'P') {
                request.parsable = true;
            } else if (flag == 'v') {
                request.verbose = true;
            } else if (flag == 'n') {
                request.dryRun = true;
            } else if (flag == 'i' || flag == 'I') {
                request.incrementalOption = std::string("-") + flag;
                if (c + 1 < arg.size()) {
                    request.base = arg.substr(c + 1);
                } else if (i + 1 < args.size()) {
                    request.base = args[++i];
                } else {
                    throw ToolError(EZFS_UNKNOWN, std::string("missing argument for '") + flag + "' option");
                }
                break;
            } else {
                request.passedFlags.push_back(flag);
            }
        }
    }
    if (operands.empty()) {
        throw ToolError(EZFS_UNKNOWN, "missing snapshot argument");
    }
    if (operands.size() > 1) {
        throw ToolError(EZFS_UNKNOWN, "too many arguments");
    }
    request.snapshot = operands.front();
    return request;
}

std::string HumanSize(uint64_t bytes) {
    static const char units[] = "BKMGTPE";
    int unit = 0;
    double value = static_cast<double>(bytes);
    uint64_t whole = bytes;
    while (whole >= 1024 && unit < 6) {
        whole /= 1024;
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu%c", static_cast<unsigned long long>(bytes), units[0]);
    } else if (value < 10) {
        std::snprintf(text, sizeof text, "%.2f%c", value, units[unit]);
    } else if (value < 100) {
        std::snprintf(text, sizeof text, "%.1f%c", value, units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.0f%c", value, units[unit]);
    }
    return text;
}

std::string EstimateLines(const SendRequest& request, uint64_t bytes) {
    const std::string count = std::to_string(bytes);
    const bool incremental = !request.incrementalOption.empty();
    if (request.parsable) {
        std::string lines = incremental ? "incremental\t" + ShortSnapshotName(request.base) + "\t" : "full\t";
        lines += request.snapshot + "\t" + count + "\n";
        lines += "size\t" + count + "\n";
        return lines;
    }
    std::string lines = incremental
                            ? "send from @" + ShortSnapshotName(request.base) + " to " + request.snapshot
                            : "full send of " + request.snapshot;
    lines += " estimated size is " + HumanSize(bytes) + "\n";
    lines += "total estimated size is " + HumanSize(bytes) + "\n";
    return lines;
}

std::string ProgressLine(const SendRequest& request, const std::tm& now, uint64_t bytes) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    if (request.parsable) {
        return std::string(time) + "\t" + std::to_string(bytes) + "\t" + request.snapshot + "\n";
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s   %5s   ", time, HumanSize(bytes).c_str());
    return line + request.snapshot + "\n";
}

int RunSend(const SendRequest& request) {
    const bool announce = request.parsable || request.verbose;
    if (request.dryRun) {
        uint64_t bytes = 0;
        const ExitStatus status = CountStream(request, &bytes);
        if (status.Succeeded() && announce) {
            WriteText(1, EstimateLines(request, bytes));
        }
        return ExitCode(status);
    }
    if (::isatty(1)) {
        WriteText(2, "Error: Stream can not be written to a terminal.\nYou must redirect standard output.\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);  // a closed reader shows as EPIPE, reported below
    if (announce) {
        uint64_t bytes = 0;
        const ExitStatus status = CountStream(request, &bytes);
        if (!status.Succeeded()) {
            return ExitCode(status);
        }
        WriteText(2, EstimateLines(request, bytes));
    }

    ChildProcess child(RealSend(request));
    std::atomic<uint64_t> sent{0};
    bool broken = false;
    {
        std::unique_ptr<ProgressPrinter> progress;
        if (request.verbose) {
            progress = std::make_unique<ProgressPrinter>(request, sent);
        }
        ReadPieces(child.StdoutFd(), [&](const char* data, std::size_t n) {
            if (!WriteAll(1, data, n)) {
                broken = true;
                return false;
            }
            sent += n;
            return true;
        });
        child.CloseStdout();
        if (broken) {
            ::kill(child.Pid(), SIGTERM);
        }
        child.Wait();
    }
    if (broken) {
        WriteText(2, "warning: cannot send '" + request.snapshot + "': " + std::strerror(EPIPE) + "\n");
        return 1;
    }
    return ExitCode(child.Wait());
}

std::string FormatHolds(const std::vector<HoldRow>& rows, bool scripted, bool parsableTime) {
    auto timeText = [parsableTime](uint64_t seconds) {
        if (parsableTime) {
            return std::to_string(seconds);
        }
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local{};
        ::localtime_r(&t, &local);
        char text[64];
        std::strftime(text, sizeof text, "%a %b %e %H:%M %Y", &local);
        return std::string(text);
    };
    std::string out;
    if (scripted) {
        for (const auto& row : rows) {
            out += row.snapshot + "\t" + row.tag + "\t" + timeText(row.time) + "\n";
        }
        return out;
    }
    std::size_t nameWidth = 4;
    std::size_t tagWidth = 3;
    for (const auto& row : rows) {
        nameWidth = std::max(nameWidth, row.snapshot.size());
        tagWidth = std::max(tagWidth, row.tag.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
        return a + std::string(nameWidth - a.size() + 2, ' ') + b +
               std::string(tagWidth - b.size() + 2, ' ') + c + "\n";
    };
    out += line("NAME", "TAG", "TIMESTAMP");
    for (const auto& row : rows) {
        out += line(row.snapshot, row.tag, timeText(row.time));
    }
    return out;
}

int RunHolds(const std::vector<std::string>& args, const HoldRegistry& registry) {
    bool recursive = false;
    bool scripted = false;
    bool parsableTime = false;
    std::vector<std::string> snapshots;
    for (const auto& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t c = 1; c < arg.size(); ++c) {
                switch (arg[c]) {
                    case 'r':
                        recursive = true;
                        break;
                    case 'H':
                        scripted = true;
                        break;
                    case 'p':
                        parsableTime = true;
                        break;
                    default:
                        WriteText(2, std::string("invalid option '") + arg[c] +
                                         "'\nusage:\n\tholds [-rHp] <snapshot> ...\n");
                        return 2;
                }
            }
        } else {
            snapshots.push_back(arg);
        }
    }
    if (snapshots.empty()) {
        WriteText(2, "missing snapshot argument\nusage:\n\tholds [-rHp] <snapshot> ...\n");
        return 2;
    }
    int code = 0;
    std::vector<HoldRow> rows;
    for (const auto& snapshot : snapshots) {
        const std::size_t at = snapshot.find('@');
        if (at == std::string::npos) {
            WriteText(2, "'" + snapshot + "' is not a snapshot\n");
            code = 1;
            continue;
        }
        std::vector<std::string> targets;
        if (recursive) {
            try {
                targets = SnapshotsOfTheSameName(snapshot);
            } catch (const ToolError& e) {
                WriteText(2, std::string(e.what()) + "\n");
                code = 1;
                continue;
            }
        } else {
            targets.push_back(snapshot);
        }
        for (const auto& target : targets) {
            try {
                for (const auto& hold : ListHolds(target, registry)) {
                    rows.push_back(HoldRow{target, hold.tag, hold.time});
                }
            } catch (const ToolError& e) {
                WriteText(2, std::string(e.what()) + "\n");
                code = 1;
            }
        }
    }
    WriteText(1, FormatHolds(rows, scripted, parsableTime));
    return code;
}

}  // namespace zfsstandin
