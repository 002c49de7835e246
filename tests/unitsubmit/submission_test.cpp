// The unit's submission up to the upload: every refusal, the sheets made or re-stamped with the
// center's number, the package and the reuse of its kept copy, and a sheet failure that stops.
#include "client/flows/sheet/sheetgen.h"
#include "client/flows/check/checkresult.h"
#include "unitfixture.h"

#include "common/unitchanges.h"
#include "doc/docx.h"

#include <filesystem>

using namespace unittest;

namespace {

std::string headerof(const std::string& path) {
    return doc::Document::open(path).headerText();
}

std::filesystem::file_time_type mtime(const std::string& path) {
    return std::filesystem::last_write_time(path);
}

} // namespace

TEST(UnitSubmission, RefusalsStopBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(UnitBench&)> setup;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no rows", [](UnitBench& b) { b.rows.clear(); }, unit::kNoData},
        {"partner missing",
         [](UnitBench& b) {
             unit::UnitRow r = ownrow();
             r.state = "未导入";
             r.lhxx = "10002";
             b.joint = {r};
         },
         unit::kJointIncomplete},
        {"military",
         [](UnitBench& b) {
             unit::UnitRow r = ownrow();
             r.xkm = "1101";
             r.xkmc = "军事思想";
             b.rows.push_back(r);
         },
         unit::kMilitary},
        {"opinion missing", [](UnitBench& b) { b.rows[0].dwsh = "未填写审核意见"; }, unit::kOpinionsMissing},
        {"no number", [](UnitBench& b) { b.bbh = -1; }, unit::kNoVersion},
        {"failed check",
         [](UnitBench& b) {
             b.s->module.dbdwwork.execute(
                 "insert into SH2009_10001_temp_checkdw (xmbh,xxdm,xkm,xkmc,sqlb,sqlbm,sftg) values "
                 "('SH2009','10001','0812','计算机科学与技术','一级学科博士点','10','未通过')");
         },
         std::string(unit::kFailedChecks) +
             "学校代码及名称：10001;北京大学\r学科代码及名称：0812；计算机科学与技术；申请授权类型：一级学科博士点\r\r"},
        {"below the minimum, not continued",
         [](UnitBench& b) {
             b.summary("10001", "0812", "10", 0);
             b.s->module.dbdwwork.execute("delete from SH2009_10001_xm_sh_dwxkhz where jss=9000");
             b.gothrough = false;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitBench fresh;
        c.setup(fresh);
        fresh.s->port.clear();
        const unit::SubmitResult r = unit::btExportClick(fresh.env());
        EXPECT_FALSE(r.ready);
        EXPECT_TRUE(fresh.uploaded.empty());
        if (!c.message.empty()) {
            ASSERT_EQ(fresh.s->port.messages().size(), 1u) << fresh.s->port.report();
            EXPECT_EQ(fresh.s->port.messages()[0], c.message);
        } else {
            EXPECT_EQ(fresh.minimumshown, 1);
        }
        EXPECT_FALSE(fsx::exists(fresh.package()));
        EXPECT_FALSE(fsx::exists(fresh.sheet()));
        EXPECT_TRUE(fresh.state().unitpackagestale);
        // The bar is enabled again when it was disabled.
        if (!fresh.buttons.empty()) {
            EXPECT_TRUE(fresh.buttons.back());
        }
    }
}

TEST(UnitSubmission, SelfReviewingUnitNeedsNoOpinion) {
    UnitBench b;
    b.rows[0].dwsh = "未填写审核意见";
    LoginSession.iszsdw = true;
    const unit::SubmitResult r = unit::btExportClick(b.env());
    EXPECT_TRUE(r.ready) << b.s->port.report();
}

TEST(UnitSubmission, BuildsStampsThenReusesTheKeptPackage) {
    UnitBench b;
    const unit::SubmitResult first = unit::btExportClick(b.env());
    ASSERT_TRUE(first.ready) << b.s->port.report();
    EXPECT_TRUE(first.rebuilt);
    EXPECT_EQ(first.generated, 1);
    EXPECT_EQ(first.bbh, 7);
    EXPECT_EQ(headerof(b.sheet()), "版本号：SH00007");
    EXPECT_FALSE(b.state().unitpackagestale);
    EXPECT_EQ(b.state().lastserverbbh, 7);
    ASSERT_EQ(b.uploaded, std::vector<std::string>{b.package()});
    ASSERT_TRUE(fsx::exists(b.kept()));
    EXPECT_EQ(testing_install::readFile(b.kept()), testing_install::readFile(b.package()));
    EXPECT_EQ(b.buttons, std::vector<bool>{false}); // the upload enables the bar when it ends
    // The package holds the unit's tables and the sheet.
    const std::string list = sheettest::run("unzip -Z1 '" + b.package() + "'");
    EXPECT_NE(list.find("SH2009_10001_xm_sh_dwxkhz.dbf"), std::string::npos) << list;
    const std::string docs = sheettest::run("unzip -p '" + b.package() + "' SH2009_10001_xkdoc.zip > /tmp/unitsubmit_docs.zip && unzip -Z1 /tmp/unitsubmit_docs.zip");
    EXPECT_NE(docs.find(b.s->base + ".docx"), std::string::npos) << docs;

    // Nothing changed, the same number: the kept package goes again, no sheet is touched.
    const auto sheettime = mtime(b.sheet());
    fsx::removeFile(b.package());
    const unit::SubmitResult again = unit::btExportClick(b.env());
    ASSERT_TRUE(again.ready) << b.s->port.report();
    EXPECT_FALSE(again.rebuilt);
    EXPECT_EQ(again.generated + again.restamped, 0);
    EXPECT_EQ(mtime(b.sheet()), sheettime);
    EXPECT_EQ(testing_install::readFile(b.package()), testing_install::readFile(b.kept()));

    // A new number from the center: rebuilt, the unchanged sheet only re-stamped.
    b.bbh = 8;
    const unit::SubmitResult newer = unit::btExportClick(b.env());
    ASSERT_TRUE(newer.ready) << b.s->port.report();
    EXPECT_TRUE(newer.rebuilt);
    EXPECT_EQ(newer.generated, 0);
    EXPECT_EQ(newer.restamped, 1);
    EXPECT_EQ(headerof(b.sheet()), "版本号：SH00008");

    // A kept copy that does not read back is not sent: the package is built again.
    testing_install::writeFile(b.kept(), "PK\x03\x04 damaged");
    const unit::SubmitResult damaged = unit::btExportClick(b.env());
    ASSERT_TRUE(damaged.ready) << b.s->port.report();
    EXPECT_TRUE(damaged.rebuilt);
    EXPECT_EQ(testing_install::readFile(b.kept()), testing_install::readFile(b.package()));
}

TEST(UnitSubmission, AnIncompleteSheetStopsWithThePackageStale) {
    UnitBench b;
    // A narrative that cannot be read: the sheet is written, but not complete.
    testing_install::writeFile(b.s->docdir() + narrative::filename(narrative::Kind::Discipline, b.s->stem()),
                               "damaged");
    const unit::SubmitResult r = unit::btExportClick(b.env());
    EXPECT_FALSE(r.ready);
    EXPECT_TRUE(b.uploaded.empty());
    EXPECT_TRUE(b.state().unitpackagestale);
    EXPECT_FALSE(b.state().lasterrortext.empty());
    EXPECT_FALSE(fsx::exists(b.package()));
    EXPECT_FALSE(fsx::exists(b.kept()));
    ASSERT_FALSE(b.s->port.messages().empty());
    EXPECT_EQ(b.s->port.messages().back().rfind(unit::kSheetIncomplete, 0), 0u);
    EXPECT_TRUE(b.buttons.back());
    // Its change stays logged, so the next submission makes it again.
    sql::Query q(&b.s->module.DbModel, "q");
    EXPECT_TRUE(hasunitchange(q, b.s->key) || !fsx::exists(b.sheet()));
}

TEST(UnitSubmission, MinimumRequirementsOfEveryRowUnderItsSchool) {
    UnitBench b;
    auto findings = [&](const std::vector<unit::UnitRow>& rows) {
        std::string error;
        const unit::MinimumOutcome out = unit::checkzdyq(b.ctx, rows, &error);
        EXPECT_NE(out, unit::MinimumOutcome::NotChecked) << error;
        const auto found = check::readcheckresults(b.s->module.dbdwwork);
        EXPECT_EQ(out == unit::MinimumOutcome::Met, found.empty());
        std::string texts;
        for (const auto& f : found) texts += f.jcxm + "\n";
        return texts;
    };
    const std::string own = findings(b.rows);
    // A partner's joint application of the same discipline, with no data of its own in the
    // unit's tables: checked on the partner's rows, it falls below the minimum on its own.
    unit::UnitRow partner = ownrow();
    partner.xxdm = "10002";
    EXPECT_EQ(own, "");
    EXPECT_NE(findings({b.rows[0], partner}), "");
    EXPECT_EQ(findings(b.rows), own); // a fresh results table every run
}
