// Kill -9 trials of the summary sheet's write: killed at random moments and right after its
// journal appears, the writer leaves, once the folder is recovered as the next program's start
// recovers it, the .docx, .HTM and .pdf of one and the same run.
#include "packages/crashtrial.h"

#include "client/flows/sheet/sheetrules.h"
#include "common/stagedswap.h"
#include "doc/docx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The run marker "RUN-N" a text holds; "" when none.
std::string marker(const std::string& text) {
    std::smatch m;
    return std::regex_search(text, m, std::regex("RUN-[0-9]+")) ? m.str() : std::string();
}

TEST(SheetFiles, AKilledWriteLeavesTheThreeFilesOfOneRun) {
    if (crashtrial::run("command -v pdftotext").status != 0) GTEST_SKIP() << "no pdftotext";
    char tmpl[] = "/tmp/ravel_sheetcrash_XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    const std::string base = "SH2009_10001_0101_10";
    const sheet::SheetFiles files = sheet::sheetfiles(dir, base);
    auto writer = [&](long first, const char* count = nullptr) {
        std::vector<std::string> argv = {RAVEL_SHEETWRITER, dir, base, std::to_string(first)};
        if (count) argv.push_back(count);
        return argv;
    };
    // The three files of a run, by the marker each holds.
    auto markers = [&] {
        std::vector<std::string> m;
        try {
            m.push_back(marker(doc::Document::open(files.docx).text()));
        } catch (const std::exception& e) {
            m.push_back(std::string("unreadable: ") + e.what());
        }
        m.push_back(marker(slurp(files.html)));
        m.push_back(marker(crashtrial::run("pdftotext '" + files.pdf + "' -").out));
        return m;
    };

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(crashtrial::wait(crashtrial::start(writer(1, "3"))), 0);
    const auto perRun = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - t0) / 3;
    ASSERT_EQ(markers(), std::vector<std::string>(3, "RUN-3"));

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    int midSwap = 0;
    for (int trial = 1; trial <= 6; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
        const auto argv = writer(trial * 1000);
        if (trial % 2) {
            ASSERT_TRUE(crashtrial::killWhenJournalAppears(argv, dir, ".sheet.journal"));
            if (!pendingjournals(dir).empty()) ++midSwap;
        } else {
            const long long span = 3 * perRun.count();
            crashtrial::killAfter(crashtrial::start(argv),
                                  std::chrono::microseconds(
                                      std::uniform_int_distribution<long long>(0, span)(rng)));
        }
        const FolderRecovery r = recoverworkfolder(dir);
        ASSERT_TRUE(r.ok) << r.problem;
        const auto m = markers();
        EXPECT_FALSE(m[0].empty());
        EXPECT_EQ(m[1], m[0]);
        EXPECT_EQ(m[2], m[0]);
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_NE(name[0], '.') << name;
        }
    }
    std::cout << "kills that caught the sheet's swap half done: " << midSwap << " of 3\n";
    fs::remove_all(dir);
}

} // namespace
