#include "client/gui/exchange/formexchange.h"

#include "client/flows/exchange/disciplinepackage.h"
#include "client/flows/form/formdesc.h"
#include "client/gui/check/checkcommand.h"
#include "client/gui/form/ufrmxxtb.h"
#include "common/udbmodel.h"

#include <QPointer>
#include <QPushButton>

#include <stdexcept>

namespace exchange {
namespace {

// Every query of the form on the work database, closed before the import exchanges its
// files; the binding afterwards opens them again.
void closeformqueries(Tfrmxxtb& form) {
    form::FormFlow& flow = form.flow();
    auto close = [&](const std::string& name) {
        try {
            sql::Query& q = flow.query(name);
            if (q.database() == &form.dbmodule().dbxkwork) q.close();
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
    // The form's own check; a failed one leaves its findings open beside the form.
    h.runcheck = [&form] {
        return runformcheck(form, false, FindingsWindow::Beside) != check::CheckOutcome::NotChecked;
    };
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
        if (owner) exportdiscipline(owner->flow().context(), formhooks(*owner, false));
    });
    QObject::connect(importbutton, &QPushButton::clicked, &form, [owner] {
        if (owner) importdiscipline(owner->flow().context(), formhooks(*owner, true));
    });
    const bool discipline = form.flow().context().login.isdisciplineuser();
    exportbutton->setVisible(discipline);
    importbutton->setVisible(discipline);
}

} // namespace exchange
