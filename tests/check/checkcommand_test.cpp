// The form's check command around the engine: the pass message, the follow-up of a failed
// check, and a check that cannot record its findings.
#include "checkfixture.h"

#include "client/flows/check/checkcommand.h"
#include "fs/filenames.h"
#include "ui/scriptedport.h"

using namespace checktest;

namespace {

// Builds the command around the App's setup; fromButton defaults to true, as when a user starts
// the check from the form.
check::CheckCommand command(App& app, bool unit, bool fromButton = true) {
    check::CheckCommand c;
    c.setup = app.setup(unit);
    c.modeldir = modeldir();
    c.workdir = app.work;
    c.xkmc = "计算机科学与技术";
    c.sqlb = "一级学科博士点";
    c.fromButton = fromButton;
    return c;
}

TEST(CheckCommand, APassIsAnnouncedOnlyForTheButton) {
    App app;
    app.db.close();
    fsx::removeFile(fsx::resolvePath(app.work + "temp_check.dbf")); // copied back when missing
    app.open();
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    // Only one pass message is scripted for two runs; port.finished then shows that it was used
    // once, by the button run, and that the other run showed no message.
    port.answerMessage("该学科申报信息通过检查！");
    EXPECT_EQ(check::runcheckcommand(command(app, false)), check::CheckOutcome::Passed);
    EXPECT_EQ(check::runcheckcommand(command(app, false, false)), check::CheckOutcome::Passed);
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST(CheckCommand, AFailedUnitCheckNamesItsCategoryAndIsRecorded) {
    App app;
    // A blank mandatory name gives an error finding in a unit-mode run.
    app.execp("update :pXM_SH_JBQK_ZDXK set mc=''");
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    EXPECT_EQ(check::runcheckcommand(command(app, true)), check::CheckOutcome::Failed);
    EXPECT_TRUE(port.finished()) << port.report();
    // The finding carries the short category name, while the unit record below stores the full
    // category name given to the command.
    EXPECT_EQ(app.findings().at(0).sqlb, "一级博士");
    sql::Query q(&app.db);
    q.setSql("select xkmc,jcxm,sqlb from " + app.prefix + "temp_checkdw");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field(1).asString(), "有错误");
    EXPECT_EQ(q.field(2).asString(), "一级学科博士点");
    // Repaired: the row goes with the next check.
    app.execp("update :pXM_SH_JBQK_ZDXK set mc='重点学科'");
    port.answerMessage("该学科申报信息通过检查！");
    EXPECT_EQ(check::runcheckcommand(command(app, true)), check::CheckOutcome::Passed);
    q.setSql("select count(*) from " + app.prefix + "temp_checkdw");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 0);
}

TEST(CheckCommand, NoResultsTableMeansNoCheck) {
    App app;
    app.db.close();
    fsx::removeFile(fsx::resolvePath(app.work + "temp_check.dbf"));
    app.open();
    TempDir emptyModel;
    auto c = command(app, false);
    // An empty model directory leaves no temp_check to copy back, so the command must report
    // NotChecked after a message naming temp_check.
    c.modeldir = emptyModel.path;
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerMessage("temp_check");
    EXPECT_EQ(check::runcheckcommand(c), check::CheckOutcome::NotChecked);
    EXPECT_TRUE(port.finished()) << port.report();
}

} // namespace
