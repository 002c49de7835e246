#include "client/gui/form/importcommand.h"

#include "client/flows/form/apptables.h"
#include "client/flows/form/excelimport.h"
#include "client/gui/form/ufrmExcelImp.h"
#include "client/gui/form/ufrmImportErr.h"
#include "client/gui/form/ufrmxxtb.h"
#include "common/session.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"

#include <QPushButton>

void attachimportcommand(Tfrmxxtb& form) {
    for (QPushButton* b : {form.importbutton(), form.btImp}) {
        if (!b) continue;
        QObject::connect(b, &QPushButton::clicked, &form, [&form] { btImpClick(form); });
    }
    QObject::connect(&form.flow(), &form::FormFlow::currentlistchanged, &form, [&form] {
        const bool shown = form::importable(form.flow().currentview());
        for (QPushButton* b : {form.importbutton(), form.btImp})
            if (b) b->setVisible(shown);
    });
}

void btImpClick(Tfrmxxtb& form) {
    if (!form.commitall()) return;
    auto list = form::btImpClick(form.flow());
    if (!list) return;
    form::ExcelImport::Setup setup;
    setup.list = std::move(*list);
    setup.work = &form::workdatabase(dm(), LoginSession.yhlx);
    setup.workdir = getFullPath(form::workdirsub(LoginSession.yhlx));
    setup.modeldir = getFullPath("/modeldb/");
    setup.templatedir = programdir();
    setup.model = form.flow().currentmodel();
    TfrmExcelImp window(form::ExcelImport(std::move(setup)), dm().skinfile, &form);
    if (window.run() != form::ExcelImport::Outcome::ShowErrors) return;
    TfrmImportErr errors(form::workdatabase(dm(), LoginSession.yhlx), dm().skinfile, &form);
    errors.run();
}
