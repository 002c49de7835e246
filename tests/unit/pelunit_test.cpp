/*
 * Runs the pelunit program against the fixture's installation and checks its tab-separated
 * standard output, its exit status, and the MSG and ASK lines it writes to standard error. One
 * test walks through import, duplicate import, overwrite, list, delete and snapshot rollback in
 * order, and each step depends on the state the previous one left. The other test checks that
 * unknown commands, missing or bogus arguments, and a lock already held in this process each give
 * status 2.
 */
#include "runcommand.h"
#include "unitfixture.h"

#include "client/flows/unit/unitcontext.h"

using namespace unit_testing;

namespace {

class Pelunit : public UnitFixture {
protected:
    // Inserts the installation root and 'SH2009;1;10001' after the command word, or after the
    // second word for snapshot subcommands: {snapshot, list} becomes pelunit 'snapshot' 'list'
    // 'root' 'SH2009;1;10001'.
    Outcome pelunit(const std::vector<std::string>& args) {
        std::string cmd = RAVEL_PELUNIT;
        for (std::size_t i = 0; i < args.size(); ++i) {
            cmd += " '" + args[i] + "'";
            if (i == 0 && args[0] == "snapshot") continue;
            if (i == (args[0] == "snapshot" ? 1u : 0u))
                cmd += " '" + inst.root() + "' 'SH2009;1;10001'";
        }
        return runcommand(cmd, inst.root() + "/pelunit.err");
    }
};

TEST_F(Pelunit, ImportListDeleteAndUndoFromTheCommandLine) {
    const std::string a = package(spec("10001", "10", "0101"));
    PackageSpec partner = spec("10002", "20", "0301");
    partner.lhxx = "北京大学";
    partner.sqxxdm = "10002";
    partner.lhxxdm = "10003";
    const std::string foreign = package(partner);

    Outcome r = pelunit({"import", a, foreign});
    // The second package is a joint application of 10002 and 10003 only. It fails, so the run
    // exits 1 even though the first file was imported.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "FILE\tRESULT\tTEXT\n" + a + "\timported\t正确导入：学科：0101；哲学\n" + foreign +
                         "\tfailed\t学校代码：10002学科：0301；法学未导入，不含有本单位的联合申报信息\n");
    EXPECT_NE(r.err.find("MSG 导入完成！\\r\\r导入成功1个学科："), std::string::npos) << r.err;

    // Again: overwrite no by default, yes to all with --overwrite.
    r = pelunit({"import", a});
    // Without --overwrite the cover question is answered no and the file is reported as
    // notimported, giving status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\tnotimported\t学科：0101；哲学"), std::string::npos) << r.out;
    r = pelunit({"import", "--overwrite", a});
    EXPECT_EQ(r.status, 0) << r.err;

    r = pelunit({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "XH\tSTATE\tSQLBM\tSQLB\tXKM\tXKMC\tXXDM\tLHXX\tDWSH\n"
                     "1\t已导入\t10\t一级学科博士点\t0101\t哲学\t10001\t\t已填写审核意见\n");

    r = pelunit({"delete", "10", "0101"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ASK 是否删除“北京大学的0101-哲学”学科的信息？ -> yes"), std::string::npos) << r.err;
    // delete answers its own question yes and prints the path of the backup written before the
    // deletion.
    EXPECT_EQ(r.out.rfind("BACKUP\n" + inst.dir("backup") + "SH2009_10001_", 0), 0u) << r.out;
    EXPECT_EQ(pelunit({"list"}).out, "XH\tSTATE\tSQLBM\tSQLB\tXKM\tXKMC\tXXDM\tLHXX\tDWSH\n");

    r = pelunit({"snapshot", "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\t删除\t10001 0101-哲学"), std::string::npos) << r.out;
    // Rollback restores the application removed by delete.
    r = pelunit({"snapshot", "rollback"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(pelunit({"list"}).out.find("\t0101\t哲学\t"), std::string::npos);
}

TEST_F(Pelunit, CannotRunWithoutLoginLockOrArguments) {
    EXPECT_EQ(pelunit({"frobnicate"}).status, 2);
    EXPECT_EQ(pelunit({"delete", "10"}).status, 2);
    Outcome r = pelunit({"list", "--bogus"});
    EXPECT_EQ(r.status, 2);
    // Another holder of the unit's lock: the window, or a second pelunit.
    unit::UnitLock lock(ctx);
    // While this lock is held, pelunit finds the unit busy and exits 2 with kUnitBusy on standard
    // error.
    ASSERT_TRUE(lock.acquire());
    r = pelunit({"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(unit::kUnitBusy), std::string::npos) << r.err;
}

} // namespace
