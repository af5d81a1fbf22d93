// Runs a fuzz target over files, without libFuzzer: each argument is an input file or a folder
// of them (its seed corpus), each file given to the target once. The target aborts on a finding.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replay: %s\n", file.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(argv[i], error)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto &file : files)
                replayed += replay(file) ? 1 : 0;
            if (error || files.empty()) {
                std::fprintf(stderr, "replay: no inputs in %s\n", argv[i]);
                return 1;
            }
        } else if (!replay(argv[i])) {
            return 1;
        } else {
            ++replayed;
        }
    }
    std::fprintf(stderr, "replay: %d inputs held\n", replayed);
    return replayed > 0 ? 0 : 1;
}
