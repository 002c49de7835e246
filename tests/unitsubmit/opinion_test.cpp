// The review opinion: the row made when the window opens, blank opinions refused, and what a
// changed opinion makes stale (the stored sheet, the version number) only once it is written.
#include "client/flows/unit/opinion.h"
#include "common/unitchanges.h"
#include "unitfixture.h"

using namespace unittest;

namespace {

// Starts with no opinion row, version 7 set and the three stored sheet files written, so each
// effect of a save can be seen.
struct OpinionBench : UnitBench {
    OpinionBench() {
        s->exec("delete from " + s->table("XM_SH_SHYJ"));
        setversion(7);
        for (const char* ext : {".docx", ".HTM", ".pdf"})
            testing_install::writeFile(s->docdir() + s->base + ext, "sheet");
    }
    std::string stored() {
        sql::Query q(&s->module.dbdwwork, "q");
        q.setSql("select dwshyj from " + s->table("XM_SH_SHYJ"));
        q.open();
        return q.isEmpty() ? "<none>" : q.field(0).asString();
    }
    int rows() {
        sql::Query q(&s->module.dbdwwork, "q");
        q.setSql("select * from " + s->table("XM_SH_SHYJ"));
        q.open();
        return q.recordCount();
    }
    bool sheetkept() {
        return fsx::exists(s->docdir() + s->base + ".docx") && fsx::exists(s->docdir() + s->base + ".HTM") &&
               fsx::exists(s->docdir() + s->base + ".pdf");
    }
    // Whether a change of this application is recorded in DbModel.
    bool changelogged() {
        sql::Query q(&s->module.DbModel, "q");
        return hasunitchange(q, s->key);
    }
};

} // namespace

TEST(UnitOpinion, OpeningMakesTheRowAndAFirstSaveCountsAsAChange) {
    OpinionBench b;
    unit::OpinionFlow f(b.ctx, ownrow());
    // FormCreate must insert the row with an empty opinion straight away, and touch neither the
    // sheets nor the version.
    ASSERT_TRUE(f.FormCreate());
    EXPECT_EQ(b.rows(), 1);       // made at once
    EXPECT_EQ(b.stored(), "");
    EXPECT_TRUE(b.sheetkept());  // nothing removed before a save
    EXPECT_EQ(b.versionrows(), 1);
    f.setText("同意申报。");
    // The first save of text counts as a change: all three sheet files and the version row go, the
    // change is logged, and nothing is shown.
    ASSERT_TRUE(f.btnSaveClick()) << b.s->port.report();
    EXPECT_EQ(b.stored(), "同意申报。");
    EXPECT_FALSE(fsx::exists(b.s->docdir() + b.s->base + ".docx"));
    EXPECT_FALSE(fsx::exists(b.s->docdir() + b.s->base + ".HTM"));
    EXPECT_FALSE(fsx::exists(b.s->docdir() + b.s->base + ".pdf"));
    EXPECT_EQ(b.versionrows(), 0);
    EXPECT_TRUE(b.changelogged());
    EXPECT_TRUE(b.s->port.messages().empty()) << b.s->port.report();
}

TEST(UnitOpinion, BlankRefusedAndUnchangedKeepsSheetAndVersion) {
    OpinionBench b;
    b.s->exec("insert into " + b.s->table("XM_SH_SHYJ") +
              " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,dwshyj) values (:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm,'同意。')");
    // Empty text, spaces only, and whitespace with line breaks are each refused with
    // kOpinionEmpty, and the stored opinion stays.
    for (const std::string blank : {"", "   ", " \r\n\t\r\n  "}) {
        unit::OpinionFlow f(b.ctx, ownrow());
        ASSERT_TRUE(f.FormCreate());
        f.setText(blank);
        b.s->port.clear();
        EXPECT_FALSE(f.btnSaveClick());
        EXPECT_EQ(b.s->port.messages(), std::vector<std::string>{unit::kOpinionEmpty});
        EXPECT_EQ(b.stored(), "同意。");
    }
    unit::OpinionFlow same(b.ctx, ownrow());
    ASSERT_TRUE(same.FormCreate());
    EXPECT_EQ(same.text(), "同意。");
    same.setText("同意。x");
    // The text ends up equal to the stored one, so the save succeeds but counts as no change:
    // sheet, version and change log stay, and no second row is made.
    same.setText("同意。"); // typed and typed back
    EXPECT_TRUE(same.btnSaveClick());
    EXPECT_TRUE(b.sheetkept());
    EXPECT_EQ(b.versionrows(), 1);
    EXPECT_FALSE(b.changelogged());
    EXPECT_EQ(b.rows(), 1);
}

TEST(UnitOpinion, AFailedSaveKeepsEverythingAndIsShown) {
    OpinionBench b;
    unit::OpinionFlow f(b.ctx, ownrow());
    ASSERT_TRUE(f.FormCreate());
    // The row is gone by the time the user saves (another window removed the application).
    b.s->exec("delete from " + b.s->table("XM_SH_SHYJ"));
    f.setText("同意申报。");
    b.s->port.clear();
    EXPECT_FALSE(f.btnSaveClick());
    ASSERT_EQ(b.s->port.messages().size(), 1u);
    EXPECT_EQ(b.s->port.messages()[0].rfind("审核意见保存失败：", 0), 0u);
    EXPECT_EQ(f.text(), "同意申报。"); // what was typed stays
    EXPECT_TRUE(b.sheetkept());
    EXPECT_EQ(b.versionrows(), 1);
    EXPECT_FALSE(b.changelogged());
}
