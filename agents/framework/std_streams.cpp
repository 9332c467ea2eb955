#include "agents/framework/std_streams.h"

#include <cstdio>

namespace io {

int SetUnbufferedStdio() {
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    return std::setvbuf(stdout, nullptr, _IONBF, 0);
}

CStdInOut::CStdInOut(std::istream& input, std::ostream& output) : input_(input), output_(output) {}

bool CStdInOut::IsEof() {
    return input_.eof();
}

std::string CStdInOut::ReadLine() {
    std::string line;
    std::getline(input_, line);
    return line;
}

void CStdInOut::Write(const std::string& text) {
    output_ << text;
}

void CStdInOut::WriteLine(const std::string& text) {
    output_ << text << '\n';
    output_.flush();
}

}  // namespace io
