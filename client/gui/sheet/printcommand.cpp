#include "client/gui/sheet/printcommand.h"

#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/sheet/sheetpreview.h"
#include "common/session.h"
#include "ui/widgets/progress.h"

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
        Tfrmxxtb* f = owner.data();
        sheet::brPrintClick(
            f->flow(),
            [f](int mode, const std::string& caption, int count, int weight, int index) {
                ui::showprogress(f, mode, caption, count, weight, index);
            },
            viewer);
    });
    button->setVisible(LoginSession.isdisciplineuser());
}

} // namespace sheetgui
