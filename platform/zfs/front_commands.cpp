#include "platform/zfs/front_commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/mount_table.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

std::string short_snapshot_name(const std::string& name) {
    const std::size_t at = name.find('@');
    return at == std::string::npos ? name : name.substr(at + 1);
}

bool write_all(int fd, const char* data, std::size_t size) {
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

void write_text(int fd, const std::string& text) {
    write_all(fd, text.data(), text.size());
}

child_launch_t real_send(const send_request_t& request) {
    child_launch_t launch;
    launch.path = kRealZfs;
    launch.argv0 = "zfs";
    launch.args = request.real_args();
    launch.in = stdio_mode_t::kNull;
    launch.out = stdio_mode_t::kPipe;
    launch.err = stdio_mode_t::kInherit;
    return launch;
}

// Reads `fd` to its end (or a read error) and hands each piece to `take`, until `take` returns false.
template <typename Take>
void read_pieces(int fd, Take take) {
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
exit_status_t count_stream(const send_request_t& request, uint64_t* bytes) {
    child_process_t child(real_send(request));
    *bytes = 0;
    read_pieces(child.stdout_fd(), [bytes](const char*, std::size_t n) {
        *bytes += n;
        return true;
    });
    child.close_stdout();
    return child.wait();
}

// Prints a progress line every second, as the send's progress thread of a current ZFS does.
class progress_printer_t {
public:
    progress_printer_t(const send_request_t& request, const std::atomic<uint64_t>& bytes)
        : request_(request), bytes_(bytes), thread_([this] { run(); }) {}
    ~progress_printer_t() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        bool header = !request_.parsable;
        for (;;) {
            next += std::chrono::seconds(1);
            if (wake_.wait_until(lock, next, [this] { return stopped_; })) {
                return;
            }
            if (header) {
                write_text(2, "TIME        SENT   SNAPSHOT\n");
                header = false;
            }
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            write_text(2, progress_line(request_, local, bytes_.load()));
        }
    }

    const send_request_t& request_;
    const std::atomic<uint64_t>& bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace

int exit_code(const exit_status_t& status) {
    return status.signal != 0 ? 128 + status.signal : status.code;
}

std::vector<std::string> send_request_t::real_args() const {
    std::vector<std::string> args = {"send"};
    if (!passed_flags.empty()) {
        args.push_back("-" + passed_flags);
    }
    if (!incremental_option.empty()) {
        args.push_back(incremental_option);
        args.push_back(base);
    }
    if (!snapshot.empty() && snapshot[0] == '-') {
        args.push_back("--");
    }
    args.push_back(snapshot);
    return args;
}

namespace {

// Walks a command's words as the zfs tool reads them: "--" ends the options, a word that does not
// begin with '-' (or is "-" alone) is an operand, and each letter of an option word goes to
// `on_flag(flag, value)`. It returns true for an option that takes a value, which is the rest of
// the word, else the next word (`value` is null when there is none). Returns the operands.
template <typename OnFlag>
std::vector<std::string> walk_options(const std::vector<std::string>& args, OnFlag&& on_flag) {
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
            const bool last = c + 1 == arg.size();
            const std::string rest = arg.substr(c + 1);
            const std::string* value = !last ? &rest : i + 1 < args.size() ? &args[i + 1] : nullptr;
            if (on_flag(arg[c], value)) {
                if (last && value != nullptr) {
                    ++i;
                }
                break;
            }
        }
    }
    return operands;
}

}  // namespace

send_request_t parse_send_args(const std::vector<std::string>& args) {
    send_request_t request;
    const std::vector<std::string> operands = walk_options(args, [&](char flag, const std::string* value) {
        if (flag == 'P') {
            request.parsable = true;
        } else if (flag == 'v') {
            request.verbose = true;
        } else if (flag == 'n') {
            request.dry_run = true;
        } else if (flag == 'i' || flag == 'I') {
            if (value == nullptr) {
                throw tool_error_t(EZFS_UNKNOWN, std::string("missing argument for '") + flag + "' option");
            }
            request.incremental_option = std::string("-") + flag;
            request.base = *value;
            return true;
        } else {
            request.passed_flags.push_back(flag);
        }
        return false;
    });
    if (operands.empty()) {
        throw tool_error_t(EZFS_UNKNOWN, "missing snapshot argument");
    }
    if (operands.size() > 1) {
        throw tool_error_t(EZFS_UNKNOWN, "too many arguments");
    }
    request.snapshot = operands.front();
    return request;
}

std::string human_size(uint64_t bytes) {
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

std::string estimate_lines(const send_request_t& request, uint64_t bytes) {
    const std::string count = std::to_string(bytes);
    const bool incremental = !request.incremental_option.empty();
    if (request.parsable) {
        std::string lines =
            incremental ? "incremental\t" + short_snapshot_name(request.base) + "\t" : "full\t";
        lines += request.snapshot + "\t" + count + "\n";
        lines += "size\t" + count + "\n";
        return lines;
    }
    std::string lines = incremental
                            ? "send from @" + short_snapshot_name(request.base) + " to " + request.snapshot
                            : "full send of " + request.snapshot;
    lines += " estimated size is " + human_size(bytes) + "\n";
    lines += "total estimated size is " + human_size(bytes) + "\n";
    return lines;
}

std::string progress_line(const send_request_t& request, const std::tm& now, uint64_t bytes) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    if (request.parsable) {
        return std::string(time) + "\t" + std::to_string(bytes) + "\t" + request.snapshot + "\n";
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s   %5s   ", time, human_size(bytes).c_str());
    return line + request.snapshot + "\n";
}

int run_send(const send_request_t& request) {
    const bool announce = request.parsable || request.verbose;
    if (request.dry_run) {
        uint64_t bytes = 0;
        const exit_status_t status = count_stream(request, &bytes);
        if (status.succeeded() && announce) {
            write_text(1, estimate_lines(request, bytes));
        }
        return exit_code(status);
    }
    if (::isatty(1)) {
        write_text(2,
                   "Error: Stream can not be written to a terminal.\nYou must redirect standard output.\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);  // a closed reader shows as EPIPE, reported below
    if (announce) {
        uint64_t bytes = 0;
        const exit_status_t status = count_stream(request, &bytes);
        if (!status.succeeded()) {
            return exit_code(status);
        }
        write_text(2, estimate_lines(request, bytes));
    }

    child_process_t child(real_send(request));
    std::atomic<uint64_t> sent{0};
    bool broken = false;
    {
        std::unique_ptr<progress_printer_t> progress;
        if (request.verbose) {
            progress = std::make_unique<progress_printer_t>(request, sent);
        }
        read_pieces(child.stdout_fd(), [&](const char* data, std::size_t n) {
            if (!write_all(1, data, n)) {
                broken = true;
                return false;
            }
            sent += n;
            return true;
        });
        child.close_stdout();
        if (broken) {
            ::kill(child.pid(), SIGTERM);
        }
        child.wait();
    }
    if (broken) {
        write_text(2, "warning: cannot send '" + request.snapshot + "': " + std::strerror(EPIPE) + "\n");
        return 1;
    }
    return exit_code(child.wait());
}

bool receive_request_t::may_replace_target() const {
    return force && !dry_run && !names_parent && !target.empty() && target.find('@') == std::string::npos;
}

receive_request_t parse_receive_args(const std::vector<std::string>& args) {
    receive_request_t request;
    const std::vector<std::string> operands = walk_options(args, [&](char flag, const std::string*) {
        if (flag == 'F') {
            request.force = true;
        } else if (flag == 'n') {
            request.dry_run = true;
        } else if (flag == 'd' || flag == 'e') {
            request.names_parent = true;
        }
        // A current ZFS's property options take a value.
        return flag == 'o' || flag == 'x';
    });
    if (operands.size() == 1) {
        request.target = operands.front();
    }
    return request;
}

namespace {

// True when `dataset` is a file system mounted at its mountpoint property and nowhere else, so
// that zfs-fuse can unmount it and mount it again without losing a bind mount of it.
bool mounted_only_at_its_mountpoint(const std::string& dataset) {
    const tool_result_t got =
        run_tool(kRealZfs, {"get", "-H", "-o", "value", "type,mounted,mountpoint", dataset});
    const std::vector<std::string> values = split_lines(got.out);
    if (!got.succeeded() || values.size() != 3 || values[0] != "filesystem" || values[1] != "yes") {
        return false;
    }
    const std::string own = normal_folder(values[2]);
    bool at_own = false;
    for (const mount_entry_t& mount : read_zfs_mounts()) {
        if (mount.source != dataset) {
            continue;
        }
        if (normal_folder(mount.folder) != own) {
            return false;
        }
        at_own = true;
    }
    return at_own;
}

}  // namespace

bool parse_stream_begin(const std::string& head, stream_begin_t* begin) {
    constexpr uint64_t kBackupMagic = 0x2F5bacbacULL;
    constexpr std::size_t kToGuid = 40;
    constexpr std::size_t kToName = 56;
    constexpr std::size_t kNameSize = 256;
    if (head.size() < kToName + kNameSize) {
        return false;
    }
    auto word = [&](std::size_t at, bool swapped) {
        uint64_t value = 0;
        std::memcpy(&value, head.data() + at, sizeof value);
        return swapped ? __builtin_bswap64(value) : value;
    };
    uint32_t type = 0;
    std::memcpy(&type, head.data(), sizeof type);
    const bool swapped = word(8, false) != kBackupMagic;
    // The first record is a begin record (type 0, the same in either order).
    if (type != 0 || (swapped && word(8, true) != kBackupMagic)) {
        return false;
    }
    begin->to_guid = word(kToGuid, swapped);
    const char* name = head.data() + kToName;
    begin->to_name.assign(name, ::strnlen(name, kNameSize));
    return true;
}

namespace {

// How much of a stream the front command keeps to look at after the receive.
constexpr std::size_t kRetainedStream = 64u << 20;

// Reads standard input into `data` until its end (true) or until `data` holds `limit` bytes.
bool read_input(std::string& data, std::size_t limit) {
    bool ended = true;
    read_pieces(0, [&](const char* piece, std::size_t n) {
        data.append(piece, n);
        ended = data.size() < limit;
        return ended;
    });
    return ended;
}

struct received_t {
    exit_status_t status;
    std::string err;
};

// zfs-fuse's receive fed `head`, then (with `relay_rest`) the rest of standard input.
received_t receive_once(const std::vector<std::string>& args, const std::string& head, bool relay_rest) {
    child_launch_t launch;
    launch.path = kRealZfs;
    launch.argv0 = "zfs";
    launch.args = {"receive"};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.in = stdio_mode_t::kPipe;
    launch.out = stdio_mode_t::kInherit;
    launch.err = stdio_mode_t::kPipe;
    child_process_t child(launch);
    // A receive that gave up reads no more: the write fails (EPIPE) and its error says why.
    if (write_all(child.stdin_fd(), head.data(), head.size()) && relay_rest) {
        read_pieces(0,
                    [&](const char* piece, std::size_t n) { return write_all(child.stdin_fd(), piece, n); });
    }
    child.close_stdin();
    received_t received;
    read_pieces(child.stderr_fd(), [&](const char* piece, std::size_t n) {
        received.err.append(piece, n);
        return true;
    });
    received.status = child.wait();
    return received;
}

// True when `target` now holds the snapshot that the stream beginning with `head` carries.
bool holds_the_streams_snapshot(const std::string& target, const std::string& head) {
    stream_begin_t begin;
    if (!parse_stream_begin(head, &begin)) {
        return false;
    }
    const tool_result_t got = run_tool(kRealZfs, {"get", "-H", "-p", "-o", "value", "guid",
                                                  target + "@" + short_snapshot_name(begin.to_name)});
    const std::vector<std::string> values = split_lines(got.out);
    uint64_t guid = 0;
    return got.succeeded() && values.size() == 1 && parse_unsigned(values[0], &guid) && guid == begin.to_guid;
}

}  // namespace

int run_receive(const std::vector<std::string>& args) {
    const receive_request_t request = parse_receive_args(args);
    // zfs-fuse's receive of a full stream forced over a mounted file system fails most times
    // with "cannot receive new filesystem stream: I/O error" (the daemon cannot take back the
    // file system it swapped out); a current ZFS unmounts the target for that receive itself and
    // mounts it again.
    if (!(request.may_replace_target() && mounted_only_at_its_mountpoint(request.target))) {
        child_launch_t launch;
        launch.path = kRealZfs;
        launch.argv0 = "zfs";
        launch.args = {"receive"};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        launch.in = stdio_mode_t::kInherit;
        launch.out = stdio_mode_t::kInherit;
        launch.err = stdio_mode_t::kInherit;
        return exit_code(child_process_t(launch).wait());
    }
    // The stream is taken before the unmount. zfs-fuse closes an unmounted file system's FUSE
    // descriptor twice, some milliseconds after the unmount returned, and a descriptor it took in
    // between goes with it: that of the send feeding this receive, which starts beside it in the
    // pipeline ("internal error: Bad file descriptor"). Once the stream has ended here, or has
    // filled what is kept, the send holds its descriptor since long.
    ::signal(SIGPIPE, SIG_IGN);
    std::string head;
    const bool whole = read_input(head, kRetainedStream);
    if (!run_tool(kRealZfs, {"unmount", request.target}).succeeded()) {
        // Left as it was, the receive meets what zfs-fuse makes of it.
        received_t received = receive_once(args, head, !whole);
        write_text(2, received.err);
        return exit_code(received.status);
    }
    // A target that held the stream's snapshot before this receive is one a current ZFS refuses
    // ("destination has snapshots"): its refusal stands, whatever zfs-fuse makes of the receive,
    // and is never taken for a stream that arrived. KAVOR_ZFS_RECEIVE_RETRY=off (for tests that
    // must meet zfs-fuse's own answers) turns the making up below off too.
    const bool held_before = holds_the_streams_snapshot(request.target, head);
    const char* retry_setting = std::getenv(kReceiveRetryVariable);
    const bool may_make_up =
        !held_before && !(retry_setting != nullptr && std::string(retry_setting) == "off");
    // Just after the unmount the daemon may still hold the file system (it lets go of an
    // unmounted one asynchronously), and the error comes all the same, after the stream was
    // received in full. What the target holds then tells: the stream's snapshot, by its guid.
    received_t received = receive_once(args, head, !whole);
    // Or the daemon still held the file system and the receive took nothing, or the receive's
    // own descriptor went with the double close: a stream kept whole is received again until the
    // daemon let go, for as long as a busy destroy is retried.
    auto refused = [&] {
        return !received.status.succeeded() &&
               (received.err.find("I/O error") != std::string::npos ||
                received.err.find("Bad file descriptor") != std::string::npos);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (may_make_up && whole && refused() && !holds_the_streams_snapshot(request.target, head) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        received = receive_once(args, head, false);
    }
    if (may_make_up && refused() && holds_the_streams_snapshot(request.target, head)) {
        received = received_t{exit_status_t{0, 0}, ""};
    }
    write_text(2, received.err);
    const int code = exit_code(received.status);
    const tool_result_t mounted = run_tool_while_busy(kRealZfs, {"mount", request.target});
    if (!mounted.succeeded() && !mounted_only_at_its_mountpoint(request.target)) {
        write_text(2, mounted.error_text() + "\n");
        return code == 0 ? 1 : code;
    }
    return code;
}

std::string format_holds(const std::vector<hold_row_t>& rows, bool scripted, bool parsable_time) {
    auto time_text = [parsable_time](uint64_t seconds) {
        if (parsable_time) {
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
            out += row.snapshot + "\t" + row.tag + "\t" + time_text(row.time) + "\n";
        }
        return out;
    }
    std::size_t name_width = 4;
    std::size_t tag_width = 3;
    for (const auto& row : rows) {
        name_width = std::max(name_width, row.snapshot.size());
        tag_width = std::max(tag_width, row.tag.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
        return a + std::string(name_width - a.size() + 2, ' ') + b +
               std::string(tag_width - b.size() + 2, ' ') + c + "\n";
    };
    out += line("NAME", "TAG", "TIMESTAMP");
    for (const auto& row : rows) {
        out += line(row.snapshot, row.tag, time_text(row.time));
    }
    return out;
}

int run_holds(const std::vector<std::string>& args, const hold_registry_t& registry) {
    bool recursive = false;
    bool scripted = false;
    bool parsable_time = false;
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
                        parsable_time = true;
                        break;
                    default:
                        write_text(2, std::string("invalid option '") + arg[c] +
                                          "'\nusage:\n\tholds [-rHp] <snapshot> ...\n");
                        return 2;
                }
            }
        } else {
            snapshots.push_back(arg);
        }
    }
    if (snapshots.empty()) {
        write_text(2, "missing snapshot argument\nusage:\n\tholds [-rHp] <snapshot> ...\n");
        return 2;
    }
    int code = 0;
    std::vector<hold_row_t> rows;
    for (const auto& snapshot : snapshots) {
        const std::size_t at = snapshot.find('@');
        if (at == std::string::npos) {
            write_text(2, "'" + snapshot + "' is not a snapshot\n");
            code = 1;
            continue;
        }
        std::vector<std::string> targets;
        if (recursive) {
            try {
                targets = snapshots_of_the_same_name(snapshot);
            } catch (const tool_error_t& e) {
                write_text(2, std::string(e.what()) + "\n");
                code = 1;
                continue;
            }
        } else {
            targets.push_back(snapshot);
        }
        for (const auto& target : targets) {
            try {
                for (const auto& hold : list_holds(target, registry)) {
                    rows.push_back(hold_row_t{target, hold.tag, hold.time});
                }
            } catch (const tool_error_t& e) {
                write_text(2, std::string(e.what()) + "\n");
                code = 1;
            }
        }
    }
    write_text(1, format_holds(rows, scripted, parsable_time));
    return code;
}

}  // namespace zfsstandin
