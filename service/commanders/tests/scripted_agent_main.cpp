// A scripted stand-in for an agent program, for the commander tests that need an agent to
// misbehave in ways a real one cannot. It records its arguments and every line it reads, and
// plays a script of directives, one per line:
//
//   pid            write "PID: <its pid>"
//   prompt         write ">"
//   say <text>     write the text and "\n" (C escapes: \n \r \0 \\)
//   raw <text>     write the text as it is after unescaping, without a line end
//   err <text>     write the text and "\n" to standard error
//   read [n]       read n lines (1 by default) and record them
//   ok [<args>]    answer "Invoke", a true result and the argument line (default <MTLCommandArgs />)
//   fail <text>    answer "Invoke" and a false result whose exception is the text
//   serve          until its input ends or after answering "Exit": prompt, read two lines,
//                  answer ok with empty arguments
//   sleep <ms>     sleep
//   hang           wait for a signal, which ends it
//   stop           stop itself with SIGSTOP (a hung agent; SIGCONT lets it go on)
//   gate <fifo>    open the FIFO for reading and read it to its end: it goes on once the test
//                  has opened the FIFO for writing and closed it again
//   exit <code>    exit with the code (the end of the script exits with 0)
//   signal <n>     end by the signal n (a killed or crashed agent)
//
// The script is the file named by KAVOR_SCRIPTED_AGENT_SCRIPT; the record goes to the file named
// by KAVOR_SCRIPTED_AGENT_RECORD, one "arg: <argument>" line per argument, then "read: <line>"
// per line read.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::ofstream g_record;

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void put(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            std::exit(101);
        }
        done += static_cast<size_t>(n);
    }
}

// One line of standard input without its "\n"; false at the end of the input.
bool take_line(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(0, &c, 1);
        if (n <= 0) {
            return !line.empty();
        }
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    g_record << "read: " << line << std::endl;
    return true;
}

void answer_ok(const std::string& args) {
    put(1, "Invoke\n<MTLCommandResult result=\"true\" exception=\"\" />\n" +
               (args.empty() ? std::string("<MTLCommandArgs />") : args) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("KAVOR_SCRIPTED_AGENT_RECORD");
    const char* script = std::getenv("KAVOR_SCRIPTED_AGENT_SCRIPT");
    if (record == nullptr || script == nullptr) {
        std::cerr << "KAVOR_SCRIPTED_AGENT_SCRIPT and KAVOR_SCRIPTED_AGENT_RECORD must name files"
                  << std::endl;
        return 100;
    }
    g_record.open(record, std::ios::app);
    for (int i = 1; i < argc; ++i) {
        g_record << "arg: " << argv[i] << std::endl;
    }
    std::ifstream directives(script);
    std::string directive;
    while (std::getline(directives, directive)) {
        const size_t blank = directive.find(' ');
        const std::string verb = directive.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : directive.substr(blank + 1);
        std::string line;
        if (verb == "pid") {
            put(1, "PID: " + std::to_string(::getpid()) + "\n");
        } else if (verb == "prompt") {
            put(1, ">\n");
        } else if (verb == "say") {
            put(1, unescape(rest) + "\n");
        } else if (verb == "raw") {
            put(1, unescape(rest));
        } else if (verb == "err") {
            put(2, unescape(rest) + "\n");
        } else if (verb == "read") {
            for (int n = rest.empty() ? 1 : std::stoi(rest); n > 0; --n) {
                take_line(line);
            }
        } else if (verb == "ok") {
            answer_ok(rest);
        } else if (verb == "fail") {
            put(1, "Invoke\n<MTLCommandResult result=\"false\" exception=\"" + rest + "\" />\n");
        } else if (verb == "serve") {
            for (;;) {
                put(1, ">\n");
                std::string arguments;
                if (!take_line(line) || !take_line(arguments)) {
                    break;
                }
                answer_ok("");
                if (line.find("method=\"Exit\"") != std::string::npos) {
                    return 0;
                }
            }
        } else if (verb == "sleep") {
            ::usleep(static_cast<useconds_t>(std::stoi(rest)) * 1000);
        } else if (verb == "hang") {
            for (;;) {
                ::pause();
            }
        } else if (verb == "stop") {
            ::raise(SIGSTOP);
        } else if (verb == "gate") {
            const int fd = ::open(rest.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return 103;
            }
            char sink[64];
            while (::read(fd, sink, sizeof sink) > 0) {
            }
            ::close(fd);
        } else if (verb == "exit") {
            return std::stoi(rest);
        } else if (verb == "signal") {
            std::signal(std::stoi(rest), SIG_DFL);
            std::raise(std::stoi(rest));
        } else if (!verb.empty()) {
            std::cerr << "unknown directive: " << directive << std::endl;
            return 102;
        }
    }
    return 0;
}
