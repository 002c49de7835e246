/*
 * Shows a ReportLayout in a modal print-preview dialog whose pages are painted by the layout's
 * print(), with buttons to print on a chosen printer, save a PDF, zoom and close. The dialog keeps
 * only a reference to the layout, so the layout must outlive it. preview() builds the dialog on
 * the stack and runs it modally, or passes the layout to a process-wide hook instead.
 */
#include "client/gui/unit/ufrmxkhzprt.h"

#include "client/gui/session/theme.h"
#include "common/paths.h"
#include "ui/port.h"
#include "ui/widgets/screenfit.h"

#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
Tfrmxkhzprt::Hook& hook() {
    static Tfrmxkhzprt::Hook h;
    return h;
}
} // namespace

void Tfrmxkhzprt::setHook(Hook h) { hook() = std::move(h); }

Tfrmxkhzprt::Tfrmxkhzprt(const unit::ReportLayout& layout, QWidget* parent)
    : QDialog(parent), layout_(layout) {
    setObjectName("frmxkhzprt");
    setWindowTitle(QString::fromUtf8("汇总工作统计打印-学科"));
    // The preview's printer is high resolution, A4 portrait, full page with zero margins, so
    // layout_.print paints over the whole sheet.
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setFullPage(true);
    printer_->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    preview_ = new QPrintPreviewWidget(printer_.get(), this);
    preview_->setObjectName("pvReport");
    // The preview repaints through the same print() used for real printing, so the preview and the
    // printout come from one painting path.
    connect(preview_, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* p) { layout_.print(*p); });

    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
    };
    button("btPrint", "打印", [this] { btPrintClick(); });
    button("btSavePdf", "另存为PDF", [this] { btSavePdfClick(); });
    button("btZoomIn", "放大", [this] { preview_->zoomIn(); });
    button("btZoomOut", "缩小", [this] { preview_->zoomOut(); });
    bar->addStretch();
    button("btClose", "关闭", [this] { accept(); });
    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(preview_, 1);
    // The window is fitted to the screen first, and the preview is fitted to its width once it has
    // its size.
    ui::fittoscreen(this, {900, 1000});
    preview_->fitToWidth();
    settheme(this);
}

Tfrmxkhzprt::~Tfrmxkhzprt() = default;

void Tfrmxkhzprt::btPrintClick() {
    // A separate printer for real printing, so the choices made in the print dialog leave the
    // preview's A4 setup untouched.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(QString::fromStdString(layout_.report().title));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QString::fromUtf8("打印汇总表"));
    // A cancelled print dialog returns here without printing; a print() that returns false is
    // reported as a warning.
    if (dialog.exec() != QDialog::Accepted) return;
    if (!layout_.print(printer)) ui::port().warn("汇总表不能打印！");
}

void Tfrmxkhzprt::btSavePdfClick() {
    // The suggested name is the report title plus .pdf under getFullPath("/"); an empty answer
    // means the user cancelled.
    const std::string target = ui::port().saveFileName(
        "另存为PDF", getFullPath("/") + layout_.report().title + ".pdf", "PDF (*.pdf)");
    if (target.empty()) return;
    std::string error;
    if (!unit::writereportpdf(layout_, target, &error)) ui::port().warn(error);
}

void Tfrmxkhzprt::preview(const unit::ReportLayout& layout, QWidget* parent) {
    // With a hook set, no window is built and the hook receives the layout.
    if (hook()) {
        hook()(layout);
        return;
    }
    Tfrmxkhzprt window(layout, parent);
    window.exec();
}
