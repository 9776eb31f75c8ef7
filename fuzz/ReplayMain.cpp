// Runs a fuzz target over files, and over every file of the folders given, once each, in name
// order. What a compiler without libFuzzer builds, so that the seeds are replayed by every build.

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace
{
std::vector<std::filesystem::path> inputsIn (const std::filesystem::path& path)
{
    if (! std::filesystem::is_directory (path))
        return { path };

    std::vector<std::filesystem::path> files;

    for (const auto& entry : std::filesystem::directory_iterator (path))
        if (entry.is_regular_file())
            files.push_back (entry.path());

    std::sort (files.begin(), files.end());
    return files;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    size_t replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        for (const auto& file : inputsIn (argv[i]))
        {
            std::ifstream stream (file, std::ios::binary);

            if (! stream)
            {
                std::cerr << "cannot read " << file << '\n';
                return 1;
            }

            const std::vector<uint8_t> bytes { std::istreambuf_iterator<char> (stream), {} };
            LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
            ++replayed;
        }
    }

    std::cout << "replayed " << replayed << " inputs\n";
    return replayed > 0 ? 0 : 1;
}
