#include "client/gui/exchange/formexchange.h"

#include "client/flows/check/checkcommand.h"
#include "client/flows/check/checkresult.h"
#include "client/flows/exchange/disciplinepackage.h"
#include "client/flows/form/formdesc.h"
#include "client/gui/check/ufrmCheckResult.h"
#include "client/gui/form/ufrmxxtb.h"
#include "common/session.h"
#include "common/udbmodel.h"
#include "ui/port.h"

#include <QPointer>
#include <QPushButton>

#include <stdexcept>

namespace exchange {
namespace {

inline constexpr const char* kSaveBeforeCheck = "是否保存对本学科信息的更改？";

// The form's check before an export: unsaved changes saved on request, the check engine, and
// the findings of a failed check shown beside the refusal. The results window is not modal:
// the export stops anyway, and the user keeps it open while mending the application.
bool formcheck(Tfrmxxtb& form) {
    form::FormFlow& flow = form.flow();
    if (flow.modified() && ui::port().askYesNo(kSaveBeforeCheck))
        flow.btSaveClick(form::FormFlow::SaveFrom::Check);
    const check::CheckOutcome outcome = check::runcheckcommand(check::clientcheckcommand(false));
    if (outcome == check::CheckOutcome::Failed) {
        auto* window = new TfrmCheckResult(dm().dbxkwork, dm().skinfile, &form);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setLabel(check::checkresultlabel(CurrentApplication.yjxkm, CurrentApplication.yjxkmc));
        window->setContinueVisible(false);
        window->setJumpEnabled(false);
        window->show();
    }
    return outcome != check::CheckOutcome::NotChecked;
}

// Every query of the form on the work database, closed before the import exchanges its
// files; the binding afterwards opens them again.
void closeformqueries(Tfrmxxtb& form) {
    form::FormFlow& flow = form.flow();
    auto close = [&](const std::string& name) {
        try {
            sql::Query& q = flow.query(name);
            if (q.database() == &dm().dbxkwork) q.close();
        } catch (const std::out_of_range&) {
        }
    };
    for (const form::QueryDesc& qd : form::formqueries())
        close(qd.component);
    for (const char* name : {"QDTR", "qcomm", "qcomm2"})
        close(name);
}

FormHooks formhooks(Tfrmxxtb& form, bool import) {
    FormHooks h;
    h.runcheck = [&form] { return formcheck(form); };
    h.progress = [&form](int mode, const std::string& caption, int count) {
        emit form.flow().progress(mode, QString::fromStdString(caption), count);
    };
    // The form's lists hold their rows in memory: an export, which changes no file, leaves
    // them as they are, unsaved changes included. An import replaces the files under them.
    if (import) {
        h.closequeries = [&form] { closeformqueries(form); };
        h.rebind = [&form] {
            form.flow().updatemodel();
            form.flow().FormShow1();
        };
    }
    return h;
}

} // namespace

void attachformexchange(Tfrmxxtb& form) {
    recoverdisciplineimports();
    QPushButton* exportbutton = form.commandbutton("btExport");
    QPushButton* importbutton = form.commandbutton("btchosefile");
    if (!exportbutton || !importbutton) return;
    QPointer<Tfrmxxtb> owner(&form);
    QObject::connect(exportbutton, &QPushButton::clicked, &form, [owner] {
        if (owner) exportdiscipline(formhooks(*owner, false));
    });
    QObject::connect(importbutton, &QPushButton::clicked, &form, [owner] {
        if (owner) importdiscipline(formhooks(*owner, true));
    });
    const bool discipline = LoginSession.isdisciplineuser();
    exportbutton->setVisible(discipline);
    importbutton->setVisible(discipline);
}

} // namespace exchange
