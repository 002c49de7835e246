#include "client/gui/sheet/printcommand.h"

#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/sheet/sheetpreview.h"

#include <QPointer>
#include <QPushButton>

namespace sheetgui {

void attachprintcommand(Tfrmxxtb& form, sheet::Viewer viewer) {
    QPushButton* button = form.commandbutton("brPrint");
    if (!button) return;
    QPointer<Tfrmxxtb> owner(&form);
    if (!viewer) viewer = sheetgui::viewer(&form);
    QObject::connect(button, &QPushButton::clicked, &form, [owner, viewer] {
        if (!owner || !owner->flow().isopen()) return;
        form::FormFlow& flow = owner->flow();
        // Through the form's own panel, which it places in its middle first. One sheet is
        // shown (mode 1) with count * weight steps and stepped (mode 2); mode 3 is for batches.
        sheet::brPrintClick(
            flow,
            [&flow](int mode, const std::string& caption, int count, int weight, int index) {
                if (mode == 3) return;
                (void)index;
                emit flow.progress(mode, QString::fromStdString(caption),
                                   mode == 1 ? count * weight : count);
            },
            viewer);
    });
    button->setVisible(form.flow().context().login.isdisciplineuser());
}

} // namespace sheetgui
