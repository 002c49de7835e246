/*
 * Wires the form's two import buttons and keeps them visible only while the current list can be
 * imported. btImpClick commits all open edits, asks the flow for the list to import, fills an
 * ExcelImport setup from the flow's context and the form's module, and runs the import window.
 * Only a ShowErrors outcome then opens the error list.
 */
#include "client/gui/form/importcommand.h"

#include "client/flows/form/apptables.h"
#include "client/flows/form/excelimport.h"
#include "client/gui/form/ufrmExcelImp.h"
#include "client/gui/form/ufrmImportErr.h"
#include "client/gui/form/ufrmxxtb.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"

#include <QPushButton>

void attachimportcommand(Tfrmxxtb& form) {
    // Either button may be missing and is then skipped; both share one handler.
    for (QPushButton* b : {form.importbutton(), form.btImp}) {
        if (!b) continue;
        QObject::connect(b, &QPushButton::clicked, &form, [&form] { btImpClick(form); });
    }
    // Visibility is recomputed on each change of the current list, not when the buttons are
    // attached.
    QObject::connect(&form.flow(), &form::FormFlow::currentlistchanged, &form, [&form] {
        const bool shown = form::importable(form.flow().currentview());
        for (QPushButton* b : {form.importbutton(), form.btImp})
            if (b) b->setVisible(shown);
    });
}

void btImpClick(Tfrmxxtb& form) {
    // A refused value in any open editor stops the import before anything opens.
    if (!form.commitall()) return;
    auto list = form::btImpClick(form.flow());
    // An empty result from the flow means there is nothing to import.
    if (!list) return;
    const AppContext& ctx = form.flow().context();
    const std::string& skin = form.dbmodule().skinfile;
    form::ExcelImport::Setup setup;
    setup.list = std::move(*list);
    setup.work = ctx.work;
    setup.workdir = ctx.workdir;
    setup.modeldir = ctx.modeldir;
    // Templates are looked for in the program's own directory.
    setup.templatedir = programdir();
    setup.model = form.flow().currentmodel();
    TfrmExcelImp window(form::ExcelImport(std::move(setup)), skin, &form);
    // Every other outcome ends the command here.
    if (window.run() != form::ExcelImport::Outcome::ShowErrors) return;
    TfrmImportErr errors(*ctx.work, skin, &form);
    errors.run();
}
