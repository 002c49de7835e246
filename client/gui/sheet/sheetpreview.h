#pragma once
// Showing a summary sheet: a print preview of the system's own page layout (the pages of the
// PDF written beside the sheet), from which the user prints, saves a PDF or opens the .docx
// in the desktop's word processor.
#include "client/flows/sheet/sheetprint.h"

#include <QDialog>

#include <memory>
#include <string>

class QPrinter;
class QPrintPreviewWidget;

namespace doc {
class Document;
class Layout;
} // namespace doc

namespace sheetgui {

class TfrmSheetPreview : public QDialog {
    Q_OBJECT
public:
    // Reads the sheet; throws doc::Error when it cannot be read.
    TfrmSheetPreview(const std::string& docxpath, QWidget* parent = nullptr);
    ~TfrmSheetPreview() override;

    int pageCount() const;

    // The buttons' handlers.
    void btPrintClick();
    void btSavePdfClick();
    void btOpenDocxClick();

private:
    void paint(QPrinter* printer);

    std::string path_;
    std::unique_ptr<doc::Document> document_;
    std::unique_ptr<doc::Layout> layout_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* preview_ = nullptr;
};

// Shows dir + name in the preview, modally. A sheet that cannot be read is reported; false
// then.
bool openworddoc(const std::string& name, const std::string& dir, QWidget* parent = nullptr);

// The viewer the print command of a window uses.
sheet::Viewer viewer(QWidget* parent);

} // namespace sheetgui
