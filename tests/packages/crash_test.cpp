// Kill -9 trials of a table set's replacement: `pelpkg unpack` swaps a newer application into a
// working folder and is killed at random moments and right after its journal appears; every
// program that reads the folder next finds the whole old set or the whole new one, and no
// leftover of the dead process.
#include "crashtrial.h"
#include "fixture.h"

#include "common/stagedswap.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_install;
using namespace packages_testing;

namespace {

class Crash : public Packages {
protected:
    void SetUp() override {
        Packages::SetUp();
        xk = inst.dir("xkworkdb");
        // The newer set: the same application with more rows and other narratives.
        const std::string src = inst.root() + "/newer/";
        fs::create_directories(src + "doc");
        newdocs = app_fixture::build(inst.dir("modeldb"), src, m.tablefilelist, key, 7);
        ASSERT_TRUE(packsubmission(out, src, key.tablepre(), base(), newdocs, nullptr, kPassword,
                                   {}, &reason))
            << reason;
        pkg = out + base() + ".zip";
        pristine = inst.root() + "/pristine/";
        fs::copy(xk, pristine, fs::copy_options::recursive);
        oldSet = applicationFiles();
        // A whole run gives the new set and the time a run takes.
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(crashtrial::wait(crashtrial::start(unpack())), 0);
        runtime = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - t0);
        newSet = applicationFiles();
        ASSERT_NE(newSet, oldSet);
    }

    std::vector<std::string> unpack() const {
        return {RAVEL_PELPKG, "--install", inst.root(), "unpack", pkg, xk, "--require-encryption"};
    }

    void reset() {
        fs::remove_all(xk);
        fs::copy(pristine, xk, fs::copy_options::recursive);
    }

    // The application's files in the folder (tables, the package's document zip, narratives).
    std::map<std::string, std::string> applicationFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& [name, data] : snapshot(xk)) {
            // a staging folder (hidden) is no part of the set a reader sees
            if (name[0] == '.' || name.find("/.") != std::string::npos) continue;
            if (fs::path(name).filename().string().rfind(key.tablepre(), 0) == 0) files[name] = data;
        }
        return files;
    }

    // Hidden files and journals: what a dead process left.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& [name, data] : snapshot(xk)) {
            const std::string file = fs::path(name).filename().string();
            if (file[0] == '.' || file.ends_with(".journal"))
                found.push_back(name);
        }
        return found;
    }

    std::string quoted(const std::string& s) const { return "'" + s + "'"; }

    std::string xk, pkg, pristine;
    std::vector<std::string> newdocs;
    std::map<std::string, std::string> oldSet, newSet;
    std::chrono::microseconds runtime{};
};

// A journal left behind (in the folder or in its doc folder) is never read past: dbfsql refuses,
// naming the recovery, and changes nothing; pelcheck rolls it back first; after the recovery
// dbfsql reads the whole old set.
TEST_F(Packages, ReadersRollBackOrRefuseALeftJournal) {
    const std::string xk = inst.dir("xkworkdb");
    const std::string table = key.tablepre() + "XM_SH_XKJJ";
    const std::string live = xk + table + ".dbf";
    ASSERT_TRUE(fs::exists(live));
    const std::string old = readFile(live);
    const std::string dbfsql = std::string(RAVEL_DBFSQL) + " '" + xk + "' 'select count(*) as n from " +
                               table + "'";
    const std::string pelcheck = std::string(RAVEL_PELCHECK) + " --model '" + inst.dir("modeldb") +
                                 "' --work '" + xk +
                                 "' --xmbh SH2009 --xxdm 10001 --yjxkm 0101 --ejxkm 000000 --sqlbm 10";
    for (const std::string& journalDir : {xk, xk + "doc/"}) {
        SCOPED_TRACE(journalDir);
        const std::string parked = xk + "." + table + ".dbf.install-old";
        const std::string journal = journalDir + "P_unpack.journal";
        fs::rename(live, parked);
        writeFile(live, "half of a new set");
        writeFile(journal, live + "\t" + xk + "." + table + ".dbf.install-new\t" + parked + "\n");

        crashtrial::Outcome r = crashtrial::run(dbfsql);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("pelpkg recover"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(journal));

        r = crashtrial::run(pelcheck);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_FALSE(fs::exists(parked));
        EXPECT_EQ(readFile(live), old);
        EXPECT_EQ(crashtrial::run(dbfsql).out, "n\n5\n");
    }
}

TEST_F(Crash, EveryReaderFindsAWholeTableSetAfterAKill) {
    enum class Reader { Pelcheck, Dbfsql, Pelpkg, Peldoc };
    enum class When { JournalAppears, Random };
    struct Trial {
        Reader reader;
        When when;
    };
    const std::vector<Trial> trials = {
        {Reader::Pelcheck, When::JournalAppears}, {Reader::Pelcheck, When::Random},
        {Reader::Dbfsql, When::JournalAppears},   {Reader::Dbfsql, When::Random},
        {Reader::Pelpkg, When::JournalAppears},   {Reader::Pelpkg, When::Random},
        {Reader::Peldoc, When::JournalAppears},
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    int midSwap = 0, journalTrials = 0;
    const std::string table = key.tablepre() + "XM_SH_XKJJ";
    for (std::size_t i = 0; i < trials.size(); ++i) {
        const Trial& t = trials[i];
        SCOPED_TRACE("trial " + std::to_string(i) + ", seed " + std::to_string(seed));
        reset();
        if (t.when == When::JournalAppears) {
            ++journalTrials;
            ASSERT_TRUE(crashtrial::killWhenJournalAppears(unpack(), xk, ".journal"));
            if (!pendingjournals(xk).empty()) ++midSwap;
        } else {
            const auto delay = std::chrono::microseconds(
                std::uniform_int_distribution<long long>(0, runtime.count())(rng));
            crashtrial::killAfter(crashtrial::start(unpack()), delay);
        }

        crashtrial::Outcome r;
        bool recovered = true; // the reader recovered the folder (dbfsql only refuses)
        switch (t.reader) {
        case Reader::Pelcheck:
            r = crashtrial::run(std::string(RAVEL_PELCHECK) + " --model " +
                                quoted(inst.dir("modeldb")) + " --work " + quoted(xk) +
                                " --xmbh SH2009 --xxdm 10001 --yjxkm 0101 --ejxkm 000000 --sqlbm 10");
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
            break;
        case Reader::Dbfsql: {
            const std::string sql = std::string(RAVEL_DBFSQL) + " " + quoted(xk) +
                                    " 'select count(*) as n from " + table + "'";
            r = crashtrial::run(sql);
            recovered = r.status != 0;
            if (r.status != 0) {
                // Refused while a journal waits; the recovery it names makes the folder whole.
                EXPECT_NE(r.err.find("pelpkg recover"), std::string::npos) << r.err;
                EXPECT_FALSE(pendingjournals(xk).empty());
                EXPECT_EQ(crashtrial::run(std::string(RAVEL_PELPKG) + " recover " + quoted(xk)).status, 0);
                r = crashtrial::run(sql);
            }
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, applicationFiles() == newSet ? "n\n7\n" : "n\n5\n");
            break;
        }
        case Reader::Pelpkg: {
            std::string cmd = std::string(RAVEL_PELPKG) + " --install " + quoted(inst.root()) +
                              " pack " + quoted(inst.root() + "/again/") + " " + quoted(xk) + " " +
                              key.tablepre() + " again --docs";
            for (const auto& d : docs) cmd += " " + d;
            fs::create_directories(inst.root() + "/again/");
            r = crashtrial::run(cmd);
            ASSERT_EQ(r.status, 0) << r.err;
            // What it packed is the set on disk.
            const std::string unpacked = inst.root() + "/again/files/";
            fs::remove_all(unpacked);
            fs::create_directories(unpacked);
            zipx::ExtractOptions o;
            o.password = kPassword;
            zipx::extract(inst.root() + "/again/again.zip", unpacked, o);
            const auto onDisk = applicationFiles();
            for (const auto& n : m.tablefilelist)
                EXPECT_EQ(readFile(unpacked + key.tablepre() + n), onDisk.at(key.tablepre() + n)) << n;
            break;
        }
        case Reader::Peldoc:
            r = crashtrial::run(std::string(RAVEL_PELDOC) + " sheet " + quoted(inst.root()) +
                                " 'SH2009;0;10001' 10 0101 000000");
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
            EXPECT_EQ(r.err.find("unfinished replacement"), std::string::npos) << r.err;
            break;
        }
        const auto files = applicationFiles();
        EXPECT_TRUE(files == oldSet || files == newSet);
        if (recovered) {
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
    }
    // How many kills right after the journal appeared caught the swap half done.
    RecordProperty("killed_mid_swap", std::to_string(midSwap) + "/" + std::to_string(journalTrials));
    std::cout << "kills that caught the swap half done: " << midSwap << " of " << journalTrials
              << "\n";
}

} // namespace
