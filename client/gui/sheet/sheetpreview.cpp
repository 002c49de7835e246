/*
 * Shows a docx summary sheet in a print preview dialog. The constructor opens the document and
 * lays it out. It sets the preview printer's page to the layout's page size with zero margins, and
 * the preview repaints through paint(), which prints the layout. The buttons print through a
 * dialog, save a PDF, open the docx with the system's handler, zoom, or close. openworddoc runs
 * the dialog modally and turns any std::exception into a log entry, a warning and false. viewer()
 * wraps it as a sheet::Viewer.
 */
#include "client/gui/sheet/sheetpreview.h"

#include "client/flows/sheet/sheetprint.h"
#include "client/gui/narrative/docpreview.h"
#include "common/ubasefuncation.h"
#include "doc/docx.h"
#include "ui/port.h"
#include "ui/widgets/screenfit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace sheetgui {

TfrmSheetPreview::TfrmSheetPreview(const std::string& docxpath, QWidget* parent)
    : QDialog(parent), path_(docxpath) {
    // An exception thrown while opening or laying out leaves the constructor and is caught in
    // openworddoc.
    document_ = std::make_unique<doc::Document>(doc::Document::open(docxpath));
    layout_ = std::make_unique<doc::Layout>(*document_);
    setObjectName("TfrmSheetPreview");
    setWindowTitle(QString::fromUtf8("简况表预览打印"));

    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const doc::PageSetup page = layout_->pageSetup();
    // Full page with zero margins, so layout coordinates land on the paper without a printer
    // margin offset.
    printer_->setFullPage(true);
    // The page size in points comes from the layout; ExactMatch keeps that size instead of
    // snapping it to a nearby standard size.
    printer_->setPageLayout(QPageLayout(QPageSize(QSizeF(page.width, page.height), QPageSize::Point,
                                                  QString(), QPageSize::ExactMatch),
                                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    preview_ = new QPrintPreviewWidget(printer_.get(), this);
    preview_->setObjectName("pvSheet");
    connect(preview_, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* p) { paint(p); });

    auto* bar = new QHBoxLayout;
    // Makes a named button that calls the given member function when clicked.
    auto button = [&](const char* name, const char* caption, void (TfrmSheetPreview::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        bar->addWidget(b);
        return b;
    };
    button("btPrint", "打印", &TfrmSheetPreview::btPrintClick);
    button("btSavePdf", "另存为PDF", &TfrmSheetPreview::btSavePdfClick);
    button("btOpenDocx", "用文字处理软件打开", &TfrmSheetPreview::btOpenDocxClick);
    auto* zoomIn = new QPushButton(QString::fromUtf8("放大"), this);
    zoomIn->setObjectName("btZoomIn");
    connect(zoomIn, &QPushButton::clicked, preview_, [this] { preview_->zoomIn(); });
    bar->addWidget(zoomIn);
    auto* zoomOut = new QPushButton(QString::fromUtf8("缩小"), this);
    zoomOut->setObjectName("btZoomOut");
    connect(zoomOut, &QPushButton::clicked, preview_, [this] { preview_->zoomOut(); });
    bar->addWidget(zoomOut);
    bar->addStretch();
    auto* close = new QPushButton(QString::fromUtf8("关闭"), this);
    close->setObjectName("btClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);

    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(preview_, 1);
    // Sized to fit the screen from a preferred 900 by 1000, then the page is fitted to the
    // preview's width.
    ui::fittoscreen(this, {900, 1000});
    preview_->fitToWidth();
}

TfrmSheetPreview::~TfrmSheetPreview() = default;

// Counted by the layout, not by the preview widget.
int TfrmSheetPreview::pageCount() const { return layout_->pageCount(); }

void TfrmSheetPreview::paint(QPrinter* printer) { printlayout(*layout_, printer); }

void TfrmSheetPreview::btPrintClick() {
    // A new printer, not printer_, goes to the dialog, so choices made there leave the preview's
    // page setup alone.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QString::fromUtf8("打印简况表"));
    // Cancelling the dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    paint(&printer);
}

void TfrmSheetPreview::btSavePdfClick() {
    // savesheetpdf gets the docx path and a writer; the layout writes the PDF to whatever target
    // it passes.
    sheet::savesheetpdf(path_, [this](const std::string& target) { layout_->writePdf(target); });
}

void TfrmSheetPreview::btOpenDocxClick() {
    // openUrl fails when no application is registered for the file, and then a warning is shown.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path_))))
        ui::port().warn("本计算机中未安装Microsoft Word！");
}

bool openworddoc(const std::string& name, const std::string& dir, QWidget* parent) {
    try {
        // The dialog lives on the stack and exec() blocks until it is closed; true is returned
        // even if nothing was printed.
        TfrmSheetPreview preview(dir + name, parent);
        preview.exec();
        return true;
    } catch (const std::exception& e) {
        // The error is logged with the file's path and shown to the user; false tells the caller
        // that no preview opened.
        writelog("openworddoc " + dir + name + ": " + e.what());
        ui::port().warn(e.what());
        return false;
    }
}

sheet::Viewer viewer(QWidget* parent) {
    // Captures the parent pointer, which must still exist whenever the viewer is called.
    return [parent](const std::string& path) {
        std::string dir, name;
        // The path is split into directory and name, and openworddoc joins them again as dir +
        // name.
        getFilePath(path, dir, name);
        return openworddoc(name, dir, parent);
    };
}

} // namespace sheetgui
