// The check command as the application form runs it: the question about unsaved changes before
// the engine.
#include "client/flows/check/checkcommand.h"
#include "form/formsession.h"

#include <gtest/gtest.h>

namespace {

using formtest::FormSession;

std::string storedkyjf(FormSession& s) {
    auto v = s.column("xm_sh_dwxkhz", "kyjf");
    return v.empty() ? "" : v.front();
}

// Yes stores the changes before the check reads the tables; No checks what is stored and the
// changes stay pending in the form.
TEST(FormCheck, UnsavedChangesAreSavedOrLeftBeforeTheCheck) {
    for (ui::Button answer : {ui::Yes, ui::No}) {
        FormSession s;
        ASSERT_EQ(s.open("10"), form::FormFlow::Choice::Opened);
        const std::string before = storedkyjf(s);
        ASSERT_TRUE(s.flow->setfield("Qdwxkhz", "kyjf", "37").ok);
        ASSERT_TRUE(s.flow->modified());
        s.port.answerMessage("是否保存对本学科信息的更改？", answer);
        // A new application is far from complete: the findings are left for the results window.
        EXPECT_EQ(check::runcheckcommand(check::formcheckcommand(*s.flow, true)),
                  check::CheckOutcome::Failed);
        EXPECT_TRUE(s.port.finished()) << s.port.report();
        if (answer == ui::Yes) {
            EXPECT_EQ(storedkyjf(s), "37");
            EXPECT_FALSE(s.flow->modified());
        } else {
            EXPECT_EQ(storedkyjf(s), before);
            EXPECT_TRUE(s.flow->modified());
        }
        sql::Query q(&s.work());
        q.setSql("select count(*) from temp_check where sqlb='一级博士'");
        q.open();
        EXPECT_GT(q.field(0).asInteger(), 0);
    }
    // Nothing changed: no question.
    FormSession s;
    ASSERT_EQ(s.open("10"), form::FormFlow::Choice::Opened);
    EXPECT_EQ(check::runcheckcommand(check::formcheckcommand(*s.flow, true)),
              check::CheckOutcome::Failed);
    EXPECT_TRUE(s.port.finished()) << s.port.report();
}

} // namespace
