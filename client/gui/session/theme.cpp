/*
 * Applies the data module's skin file to the given window; a null window is skipped.
 */
#include "client/gui/session/theme.h"

#include "common/udbmodel.h"
#include "ui/widgets/skin.h"

void settheme(QWidget* form) {
    if (form) ui::applySkin(form, dm().skinfile);
}
