/*
 * Gives tests of TXkchose a temporary installation whose model folder holds two dbf tables: a
 * small catalogue and a list of recent choices. SetUp points the program directory at the
 * installation, writes both tables and opens the SQL database on that folder. TearDown clears the
 * program directory again. A ScriptedPort is scoped for each test's lifetime. listed() builds a
 * chooser for one project and unit, expects load() to succeed and returns the rows it lists.
 */
#pragma once
// The discipline chooser's tables: a small catalogue DM_XKML and the list xt_recent with rows
// of two units and two projects, in a temporary installation.
#include "client/flows/session/xkchose.h"
#include "common/ubasefuncation.h"
#include "testtables.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

using namespace testing_ui;

class ChooserTables : public ::testing::Test {
protected:
    Installation inst;
    ui::ScriptedPort port;
    ui::ScopedPort scope{port};
    sql::Database model;

    // Twelve fields in the order recent() fills them; rq is a DateTime of width 8 and all the
    // others are built with C.
    static std::vector<dbf::FieldSpec> recentFields() {
        return {C("xmbh", 10),
                C("xxdm", 5),
                C("xkm", 6),
                C("xkmc", 60),
                C("yjxkm", 4),
                C("yjxkmc", 60),
                C("ejxkm", 6),
                C("ejxkmc", 60),
                C("sqlb", 20),
                C("sqlbm", 2),
                {"rq", dbf::FieldType::DateTime, 8, 0},
                C("lhxx", 5)};
    }
    // The code and name fill both the xkm/xkmc and the yjxkm/yjxkmc pairs. ejxkm is always
    // "000000" and ejxkmc is empty. sqlbm "10" selects the doctoral label; any other value selects
    // the master's label.
    static Row recent(const char* xmbh, const char* xxdm, const char* code, const char* name,
                      const char* sqlbm, const char* rq, const char* lhxx = "") {
        const bool doctoral = std::string(sqlbm) == "10";
        return {S(xmbh),     S(xxdm), S(code),
                S(name),     S(code), S(name),
                S("000000"), S(""),   S(doctoral ? "一级学科博士点" : "一级学科硕士点"),
                S(sqlbm),    S(rq),   S(lhxx)};
    }

    void SetUp() override {
        setprogramdir(inst.binfile);
        // Code "0101" appears twice with different EJXKM values, and "0301" has an empty EJXKM.
        makeTable(inst.modeldb + "DM_XKML.dbf",
                  {C("YJXKM", 4), C("YJXKMC", 60), C("YJXKMC0", 60), C("EJXKM", 6)},
                  {{S("0201"), S("理论经济学"), S(""), S("020101")},
                   {S("0101"), S("哲学"), S(""), S("010101")},
                   {S("0101"), S("哲学"), S(""), S("010102")},
                   {S("0301"), S("法学"), S(""), S("")}});
        // Project 2008 has three rows for unit 10001: 0101 with sqlbm 20, 0201 with lhxx "10002",
        // and 0101 again with sqlbm 10. The two remaining rows belong to another unit and to
        // another project, with the same 0301 entry.
        makeTable(
            inst.modeldb + "xt_recent.dbf", recentFields(),
            {recent("2008", "10001", "0101", "哲学", "20", "2008-03-01 09:00:00"),
             recent("2008", "10001", "0201", "理论经济学", "10", "2008-05-01 09:00:00", "10002"),
             recent("2008", "10001", "0101", "哲学", "10", "2008-04-01 09:00:00"),
             recent("2008", "10002", "0301", "法学", "10", "2009-01-01 09:00:00"),
             recent("2009", "10001", "0301", "法学", "10", "2009-01-01 09:00:00")});
        model.open(inst.modeldb);
        model.execute("set null off");
    }
    void TearDown() override { setprogramdir(""); }

    // Rows of the unit in the project as the list shows them.
    std::vector<TXkchose::RecentRow> listed(const char* xmbh = "2008", const char* xxdm = "10001") {
        TXkchose c(model, xmbh, xxdm);
        EXPECT_TRUE(c.load());
        return c.recentRows();
    }
};
