// Runs the fuzz target without libFuzzer: over given files or directories, over the generated
// seeds, and over deterministic mutations of them, so an ordinary test run fuzzes a little.
//
//   dbf_fuzz_replay [--seeds] [--mutations N] [--write-seeds DIR] [FILE|DIR]...
#include "dbf_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

// The target's return value is ignored.
void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened yields an empty input, which is
    // still run.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Byte flips, small-integer overwrites (header counts and lengths live there), cuts and
// splices, as libFuzzer would try first.
std::string mutate(std::string s, std::mt19937& rng) {
    // Between 1 and 4 steps. The loop stops early once a cut has emptied the string.
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < steps && !s.empty(); ++k) {
        std::size_t at = rng() % s.size();
        switch (rng() % 6) {
        case 0:
            s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8)));
            break;
        case 1:
            s[at] = static_cast<char>(rng());
            break;
        case 2: {
            static const unsigned char interesting[] = {0, 1, 0x0D, 0x1A, 0x7F, 0x80, 0xFF};
            s[at] = static_cast<char>(interesting[rng() % sizeof interesting]);
            break;
        }
        case 3:
            // Cuts everything from at onward; when at is 0 the input becomes empty.
            s.resize(at);
            break;
        case 4:
            // Inserts 1 to 16 copies of a single random byte before position at.
            s.insert(at, std::string(1 + rng() % 16, static_cast<char>(rng())));
            break;
        default:
            // Overwrites four bytes only when they fit before the end. Each byte is 0xFF or a
            // random byte with equal chance.
            if (at + 4 <= s.size())
                for (int i = 0; i < 4; ++i)
                    s[at + i] = static_cast<char>(rng() % 2 ? 0xFF : rng());
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> corpus;
    long mutations = 0;
    bool seeds = false;
    std::string writeSeeds;
    // Arguments are read in order. An unknown argument, or a flag missing its value, is taken as a
    // file path and read as an input.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seeds") {
            seeds = true;
        } else if (a == "--mutations" && i + 1 < argc) {
            mutations = std::atol(argv[++i]);
        } else if (a == "--write-seeds" && i + 1 < argc) {
            writeSeeds = argv[++i];
        } else if (std::filesystem::is_directory(a)) {
            for (const auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) corpus.push_back(slurp(e.path()));
        } else {
            corpus.push_back(slurp(a));
        }
    }
    // With --write-seeds the seeds are written as seed0, seed1 and so on, and the program exits
    // without running anything.
    if (seeds || !writeSeeds.empty()) {
        auto made = dbffuzz::makeSeeds();
        if (made.empty()) {
            std::cerr << "could not build the seed tables\n";
            return 1;
        }
        if (!writeSeeds.empty()) {
            std::filesystem::create_directories(writeSeeds);
            for (std::size_t i = 0; i < made.size(); ++i)
                std::ofstream(writeSeeds + "/seed" + std::to_string(i), std::ios::binary)
                    << made[i];
            return 0;
        }
        corpus.insert(corpus.end(), made.begin(), made.end());
    }
    for (const auto& input : corpus)
        run(input);
    // The fixed seed gives the same mutations on every run. Mutation m uses corpus entry m mod
    // size: with 3 entries, mutation 4 mutates entry 1.
    std::mt19937 rng(20091231);
    for (long m = 0; m < mutations && !corpus.empty(); ++m)
        run(mutate(corpus[static_cast<std::size_t>(m) % corpus.size()], rng));
    std::cout << "ran " << corpus.size() << " inputs and " << mutations << " mutations\n";
    return 0;
}
