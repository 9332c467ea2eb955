// The main of a fuzz target outside the fuzz build: it feeds every file named, or found in a
// folder named (not recursively, in name order), to LLVMFuzzerTestOneInput once, so that CTest
// re-checks the committed inputs without clang. Exits 0 when every input passed; a finding ends
// the process as it would under libFuzzer (a failed check, a sanitizer report, an uncaught
// exception). A missing argument path is an error, so a renamed folder cannot pass silently.
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool collect(const std::string& path, std::vector<std::string>& files) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "replay: no such file or folder: %s\n", path.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        std::fprintf(stderr, "replay: cannot open folder: %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name[0] != '.') {
            found.push_back(path + "/" + name);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], files)) {
            return 2;
        }
    }
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 2;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A copy of exactly the input's size, so the sanitizer sees any read past its end.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        static uint8_t no_bytes = 0;  // libFuzzer hands over a valid pointer also for no bytes
        LLVMFuzzerTestOneInput(data.empty() ? &no_bytes : data.data(), data.size());
    }
    std::printf("replay: %zu inputs passed\n", files.size());
    return 0;
}
