// The discipline choice without its window: the list newest first, a new choice replacing its
// old row, refusals, the list stamped, and errors of the list swallowed.
#include "common/session.h"
#include "xkchosefixture.h"

#include <filesystem>

namespace {

// Uses the tables, model, scripted port and listed() helper that ChooserTables provides.
class Chooser : public ChooserTables {
protected:
    // Index of the first catalogue entry that starts with prefix, or -1 if none does. -1 is also
    // the index chooseall refuses with its first message.
    static int entry(const TXkchose& c, const std::string& prefix) {
        const auto& cat = c.catalogue();
        for (std::size_t i = 0; i < cat.size(); ++i)
            if (cat[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
};

// Unit 10001 in 2008 has three own rows, sorted newest first by rq. The catalogue has one entry
// per first-level discipline in code order. Unit 10009 has no rows at all.
TEST_F(Chooser, ListsOwnRowsNewestFirstAndTheCatalogueInCodeOrder) {
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load()) << port.report();
    ASSERT_EQ(c.recentRows().size(), 3u);
    EXPECT_EQ(c.recentRows()[0].rq, "2008-05-01 09:00:00");
    EXPECT_EQ(c.recentRows()[0].xkmc, "理论经济学");
    EXPECT_EQ(c.recentRows()[1].rq, "2008-04-01 09:00:00");
    EXPECT_EQ(c.recentRows()[2].rq, "2008-03-01 09:00:00");
    // One entry per first-level discipline.
    EXPECT_EQ(c.catalogue(),
              (std::vector<std::string>{"0101-哲学", "0201-理论经济学", "0301-法学"}));
    EXPECT_TRUE(port.finished()) << port.report();

    TXkchose other(model, "2008", "10009");
    ASSERT_TRUE(other.load());
    EXPECT_TRUE(other.recentRows().empty());
}

// 0101 doctoral is already in the list, so choosing it again keeps three rows. That row moves to
// the top with a fresh rq. Without second-level entries ejxkm is "000000", and the doctoral kind
// gives sqlbm "10".
TEST_F(Chooser, AddingARepeatedChoiceKeepsOneRowOnTop) {
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load());
    ASSERT_TRUE(c.chooseall(entry(c, "0101"), TXkKind::Doctoral)) << port.report();
    EXPECT_EQ(c.yjxkm, "0101");
    EXPECT_EQ(c.yjxkmc, "哲学");
    EXPECT_EQ(c.ejxkm, "000000");
    EXPECT_EQ(c.sqlb, "一级学科博士点");
    EXPECT_EQ(c.sqlbm, "10");
    EXPECT_EQ(c.xkm, "0101");
    EXPECT_TRUE(c.lhxx.empty());

    const auto rows = listed();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].yjxkm, "0101");
    EXPECT_EQ(rows[0].sqlbm, "10");
    // Comparing rq as strings works because the "YYYY-MM-DD hh:mm:ss" form sorts in time order.
    EXPECT_GT(rows[0].rq, "2008-05-01 09:00:00");
    int same = 0;
    for (const auto& r : rows)
        same += r.yjxkm == "0101" && r.sqlbm == "10";
    EXPECT_EQ(same, 1);
    // Other units and projects are untouched.
    EXPECT_EQ(listed("2008", "10002").size(), 1u);
    EXPECT_EQ(listed("2009", "10001").size(), 1u);
}

// 0301 was not listed before, so a fourth row is added on top. The master's kind gives sqlbm "20".
TEST_F(Chooser, NewDisciplineWithoutSecondLevelEntriesIsAdded) {
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load());
    ASSERT_TRUE(c.chooseall(entry(c, "0301"), TXkKind::Masters));
    EXPECT_EQ(c.ejxkm, "000000");
    EXPECT_EQ(c.sqlbm, "20");
    EXPECT_EQ(c.sqlb, "一级学科硕士点");
    const auto rows = listed();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].xkm, "0301");
    EXPECT_EQ(rows[0].xkmc, "法学");
    EXPECT_EQ(rows[0].ejxkm, "000000");
}

// Each refusal shows one message, in the queued order: no catalogue entry, no kind, recent index
// -1, and recent index 3, past the last of the three rows. Nothing is written to the list.
TEST_F(Chooser, RefusesWhatIsNotChosen) {
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load());
    port.answerMessage("请选择一级学科代码")
        .answerMessage("请选择申报授权类别!")
        .answerMessage("请选择要申报的学科")
        .answerMessage("请选择要申报的学科");
    EXPECT_FALSE(c.chooseall(-1, TXkKind::Doctoral));
    EXPECT_FALSE(c.chooseall(entry(c, "0101"), TXkKind::None));
    EXPECT_FALSE(c.chooserecent(-1));
    EXPECT_FALSE(c.chooserecent(3));
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(listed().size(), 3u);
}

// Picking the oldest row stamps it, so a fresh load shows it first and shifts 0201 to index 1.
// Picking that 0201 row keeps its partner 10002 both in the choice and in the stored row.
TEST_F(Chooser, PickingFromTheListStampsTheRowAndBecomesTheApplication) {
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load());
    ASSERT_TRUE(c.chooserecent(2)); // the oldest: 0101, master's
    EXPECT_EQ(c.yjxkm, "0101");
    EXPECT_EQ(c.sqlbm, "20");

    TXkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.load());
    ASSERT_EQ(d.recentRows().size(), 3u);
    EXPECT_EQ(d.recentRows()[0].yjxkm, "0101");
    EXPECT_EQ(d.recentRows()[0].sqlbm, "20");
    ASSERT_TRUE(d.chooserecent(1)); // 0201, doctoral, joint with 10002: the partner stays
    EXPECT_EQ(d.yjxkmc, "理论经济学");
    EXPECT_EQ(d.lhxx, "10002");
    for (const auto& r : listed()) {
        if (r.yjxkm == "0201") {
            EXPECT_EQ(r.lhxx, "10002");
        }
    }

    TCurrentApplication app;
    app.xxdm = "10001";
    copydisciplinechoice(d.choice(), app);
    EXPECT_EQ(app.yjxkm, "0201");
    EXPECT_EQ(app.lhxx, "10002");
    // The prefix is year, unit code, first-level code and sqlbm joined by "_": "2008" + "10001" +
    // "0201" + "10" gives "2008_10001_0201_10_".
    EXPECT_EQ(app.maketablepre("2008"), "2008_10001_0201_10_");
    EXPECT_TRUE(port.finished()) << port.report();
}

// Without the catalogue file, load fails and shows exactly one message, with the error icon.
TEST_F(Chooser, MissingCatalogueIsShown) {
    std::filesystem::remove(inst.modeldb + "DM_XKML.dbf");
    port.answerMessage("");
    TXkchose c(model, "2008", "10001");
    EXPECT_FALSE(c.load());
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(port.shown()[0].icon, ui::Icon::Error);
}

// The list table is removed after load, so only the list writes fail. chooseall and chooserecent
// still return true with the choice filled.
TEST_F(Chooser, ListOperationsSwallowDatabaseErrors) {
    // The list table is gone: the choice is still returned.
    TXkchose c(model, "2008", "10001");
    ASSERT_TRUE(c.load());
    std::filesystem::remove(inst.modeldb + "xt_recent.dbf");
    EXPECT_TRUE(c.chooseall(entry(c, "0201"), TXkKind::Doctoral));
    EXPECT_EQ(c.yjxkm, "0201");
    EXPECT_TRUE(c.chooserecent(0));
    EXPECT_TRUE(port.finished()) << port.report();
}

// Runs on the shipped model copied into a fresh installation, whose catalogue has 89 first-level
// entries. Choosing entry 0 twice leaves one row: the first round sees none, the second and the
// final load see one.
TEST(ChooserOnModel, ShippedCatalogueAndListWork) {
    testing_ui::Installation inst;
    testing_ui::copyModel(RAVEL_MODELDB, inst.modeldb);
    setprogramdir(inst.binfile);
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    sql::Database model;
    model.open(inst.modeldb);
    model.execute("set null off");
    for (int round = 0; round < 2; ++round) {
        TXkchose d(model, "SH2009", "10001");
        ASSERT_TRUE(d.load()) << port.report();
        EXPECT_EQ(d.catalogue().size(), 89u); // one entry per first-level discipline
        EXPECT_EQ(d.recentRows().size(), round == 0 ? 0u : 1u);
        ASSERT_TRUE(d.chooseall(0, TXkKind::Doctoral));
        EXPECT_EQ(d.ejxkm, "000000");
    }
    TXkchose d(model, "SH2009", "10001");
    ASSERT_TRUE(d.load());
    EXPECT_EQ(d.recentRows().size(), 1u);
    EXPECT_TRUE(port.finished()) << port.report();
    // Resets the program directory so later tests do not inherit this installation.
    setprogramdir("");
}

} // namespace
