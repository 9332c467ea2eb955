// The agents' standard-stream support: the switch of the C standard streams to unbuffered
// mode, which the command loop makes before it takes over descriptors 0 and 1, and
// io::CStdInOut, a line-oriented text device over a pair of standard-library streams:
//
//   io::SetUnbufferedStdio();
//   io::CStdInOut console(std::cin, std::cout);
//   while (!console.IsEof()) console.WriteLine(console.ReadLine());
//
// CStdInOut references its streams (they must outlive it) and is used by one thread.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace io {

// setvbuf of stdin, then of stdout, to unbuffered mode; the result of the second (0 on
// success).
int SetUnbufferedStdio();

class IInOut {
public:
    virtual ~IInOut() = default;
    // Whether the input stream has reached its end.
    virtual bool IsEof() = 0;
    // The input up to (not including) the next line feed.
    virtual std::string ReadLine() = 0;
    // The text as it is.
    virtual void Write(const std::string& text) = 0;
    // The text, a line feed, then a flush.
    virtual void WriteLine(const std::string& text) = 0;
};

class CStdInOut : public IInOut {
public:
    CStdInOut(std::istream& input, std::ostream& output);

    bool IsEof() override;
    std::string ReadLine() override;
    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;

private:
    std::istream& input_;
    std::ostream& output_;
};

}  // namespace io
