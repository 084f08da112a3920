// Standalone driver for the fuzz targets in builds without libFuzzer: replays every file of the
// corpus folders given on the command line, then a fixed, seeded series of inputs made by mutating
// them (byte flips, truncations, splices, random bytes). Deterministic, so a failure reproduces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec))
            continue;
        for (const auto &e : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!e.is_regular_file())
                continue;
            std::ifstream f(e.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    if (seeds.empty())
        seeds.push_back({});

    const char *env = std::getenv("TARVO_REPLAY_RUNS");
    const long runs = env ? std::atol(env) : 20000;
    std::mt19937 rng(12345);
    std::vector<uint8_t> buf;
    for (long r = 0; r < runs; ++r) {
        buf = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 5) {
            case 0:
                if (!buf.empty())
                    buf[rng() % buf.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!buf.empty())
                    buf.resize(rng() % buf.size());
                break;
            case 2:
                buf.insert(buf.begin() + static_cast<long>(buf.empty() ? 0 : rng() % buf.size()),
                           static_cast<uint8_t>(rng()));
                break;
            case 3:
                if (!buf.empty())
                    buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
                break;
            default: {
                const auto &o = seeds[rng() % seeds.size()];
                if (!o.empty())
                    buf.insert(buf.end(), o.begin() + static_cast<long>(rng() % o.size()), o.end());
            }
            }
        }
        if (buf.size() > 65536)
            buf.resize(65536);
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu corpus files and %ld generated inputs\n", seeds.size(), runs);
    return 0;
}
