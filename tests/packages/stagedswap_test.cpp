// Recovery of a working folder: journals rolled back, the leftovers of dead processes removed,
// the files of living ones (locked) kept, and a folder another program is changing refused.
#include "../common/installation.h"
#include "common/stagedswap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>

using namespace testing_install;
namespace fs = std::filesystem;

namespace {

// Holds an exclusive flock on a file or folder, as a living program holds its temporary files.
class Held {
public:
    explicit Held(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << path;
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~Held() { ::close(fd_); }

private:
    int fd_;
};

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WorkFolder, RecoveryRemovesWhatDeadProcessesLeftAndKeepsTheLiving) {
    Installation inst;
    const std::string dir = inst.dir("xkworkdb");
    struct Leftover {
        std::string name;
        bool held;
        bool removed;
    };
    const std::vector<Leftover> files = {
        {"keep.dbf", false, false},
        {".unknown", false, false},                 // not a kind of ours
        {".a.dbf.install-new", false, true},        // staged by an installation
        {"..a.dbf.install-new.Xy12Zq", false, true}, // its copy on the way
        {".a.dbf.install-old", false, true},        // parked by an installation
        {"a.dbf.refresh-old", false, true},         // parked by the unit refresh
        {"x.journal.tmp", false, true},             // a journal being written
        {"doc/.~s.docx.part", false, true},         // a summary sheet's staged file
        {"doc/.a.docx.install-old", false, true},
        {".zipx-Ab12Cd", false, true},              // the zip module's, its writer dead
        {".zipx-pkg.zip-Ef34Gh", true, false},      // ... and a living writer's
        {".zipx-pkg.zip-Ef34Gh.Ij56Kl", false, false}, // libzip's file beside it
        {"doc/.ravel-doc-Mn78Op", false, true},     // the document module's
        {"doc/.ravel-doc-Qr90St", true, false},
    };
    for (const auto& f : files) writeFile(dir + f.name, "x");
    fs::create_directories(dir + ".unpack-dead01/doc");
    writeFile(dir + ".unpack-dead01/doc/a.docx", "x");
    fs::create_directories(dir + ".unpack-live01");
    std::vector<std::unique_ptr<Held>> held;
    for (const auto& f : files)
        if (f.held) held.push_back(std::make_unique<Held>(dir + f.name));
    held.push_back(std::make_unique<Held>(dir + ".unpack-live01"));

    const FolderRecovery r = recoverworkfolder(dir);
    EXPECT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.removed, 10);
    for (const auto& f : files) EXPECT_EQ(fs::exists(dir + f.name), !f.removed) << f.name;
    EXPECT_FALSE(fs::exists(dir + ".unpack-dead01"));
    EXPECT_TRUE(fs::exists(dir + ".unpack-live01"));

    // Once their programs are gone, their files go too.
    held.clear();
    EXPECT_EQ(recoverworkfolder(dir).removed, 4);
}

// A journal is rolled back; while another program holds the folder (a swap still running) it
// is left alone and the folder refused, naming the recovery.
TEST(WorkFolder, JournalsAreRolledBackUnlessTheSwapIsStillRunning) {
    Installation inst;
    const std::string dir = inst.dir("xkworkdb");
    const std::string live = dir + "P_A.dbf", parked = dir + ".P_A.dbf.install-old";
    const std::string added = dir + "doc/P_B.docx";
    writeFile(live, "new");
    writeFile(parked, "old");
    writeFile(added, "new document");
    writeFile(dir + "P_import.journal", live + "\t" + dir + ".P_A.dbf.install-new\t" + parked +
                                            "\n" + added + "\t" + dir + "doc/.P_B.docx.install-new\t\n");
    EXPECT_EQ(pendingjournals(dir), std::vector<std::string>{dir + "P_import.journal"});
    {
        WorkFolderLock running(dir, WorkFolderLock::Shared);
        ASSERT_TRUE(running.locked());
        const FolderRecovery busy = recoverworkfolder(dir, std::chrono::milliseconds(50));
        EXPECT_FALSE(busy.ok);
        EXPECT_NE(busy.problem.find("pelpkg recover " + dir), std::string::npos) << busy.problem;
        EXPECT_EQ(readFile(live), "new");
        EXPECT_TRUE(fs::exists(parked));
    }
    const FolderRecovery r = recoverworkfolder(dir);
    EXPECT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.rolledback, std::vector<std::string>{dir + "P_import.journal"});
    EXPECT_EQ(readFile(live), "old");
    EXPECT_FALSE(fs::exists(added));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"P_A.dbf", "doc"}));
    // A folder that does not exist has nothing to recover.
    EXPECT_TRUE(recoverworkfolder(inst.root() + "/none/").ok);
}

} // namespace
