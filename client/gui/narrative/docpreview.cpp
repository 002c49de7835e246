/*
 * Prints a laid-out document page by page on a QPrinter, setting the paper to the layout's page
 * size with no margins so the printed pages match the preview.
 */
#include "client/gui/narrative/docpreview.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

bool printlayout(const doc::Layout& layout, QPrinter* printer) {
    const doc::PageSetup setup = layout.pageSetup();
    printer->setPageLayout(QPageLayout(
        QPageSize(QSizeF(setup.width, setup.height), QPageSize::Point, QString(),
                  QPageSize::FuzzyMatch),
        setup.width > setup.height ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0)));
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer)) return false;
    // Converts layout units to printer dots. For example, at 600 dpi with unitsPerPoint 1, one
    // point becomes 600/72 ≈ 8.33 dots.
    const double scale = printer->resolution() / (72.0 * doc::Layout::unitsPerPoint);
    for (int p = 1; p <= layout.pageCount(); ++p) {
        if (p > 1) printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        layout.paintPage(painter, p);
        painter.restore();
    }
    painter.end();
    return true;
}
