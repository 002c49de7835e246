#include "form/formsession.h"

#include "client/flows/exchange/disciplinepackage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The form's lists hold their rows in memory: an export closes and reopens the work database
// under them, and the changes the user has not saved yet are saved afterwards all the same.
TEST(FormExport, UnsavedChangesOfTheFormSurviveAnExport) {
    formtest::FormSession s;
    ASSERT_EQ(s.open("10"), form::FormFlow::Choice::Opened);
    const std::string before = s.column("XM_SH_XSDW_NLJG", "jszs1").front();
    sql::Query& q = s.flow->query("qXSDW_NLJG");
    q.first();
    q.edit();
    q.fieldByName("jszs1").setAsInteger(7);
    q.post();
    s.flow->setmodified(true);

    s.module.docpassword = "K-test-password";
    fs::copy_file(s.inst.dir("modeldb") + "temp_check.dbf", s.inst.dir("xkworkdb") + "temp_check.dbf");
    const std::string folder = s.inst.root() + "/export";
    fs::create_directories(folder);
    s.port.setAcceptNotices(true);
    s.port.answerFolder(exchange::kExportFolderCaption, folder);
    exchange::FormHooks hooks;
    hooks.runcheck = [] { return true; };
    hooks.doclist = [] { return std::vector<std::string>{}; };
    ASSERT_TRUE(exchange::exportdiscipline(s.flow->context(), hooks)) << s.port.report();
    // The package holds what was saved, not what is still pending.
    EXPECT_EQ(s.column("XM_SH_XSDW_NLJG", "jszs1").front(), before);

    EXPECT_TRUE(s.flow->btSaveClick());
    EXPECT_EQ(s.column("XM_SH_XSDW_NLJG", "jszs1").front(), "7");
    EXPECT_FALSE(s.flow->modified());
}

} // namespace
