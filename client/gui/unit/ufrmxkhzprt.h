#pragma once
// The overview report window "汇总工作统计打印-学科" (Tfrmxkhzprt): a print preview of one
// report's pages (client/flows/unit/overviewreport.h), from which the user prints or saves
// the PDF; the preview, the printer and the PDF are painted from the same layout.
#include "client/flows/unit/overviewreport.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPrinter;
class QPrintPreviewWidget;

class Tfrmxkhzprt : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmxkhzprt(const unit::ReportLayout& layout, QWidget* parent = nullptr);
    ~Tfrmxkhzprt() override;

    void btPrintClick();
    void btSavePdfClick();

    // Takes the report instead of the modal preview (the scenario runner).
    using Hook = std::function<void(const unit::ReportLayout&)>;
    static void setHook(Hook hook);
    // Shows `layout` in the window, modally (or hands it to the hook).
    static void preview(const unit::ReportLayout& layout, QWidget* parent);

private:
    const unit::ReportLayout& layout_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* preview_ = nullptr;
};
