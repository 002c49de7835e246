#pragma once
// The unit's overview of its first-level applications (Tfrmxkhzprt, "汇总工作统计打印-学科"):
// one report of the doctoral (10) and one of the master's (20) applications, read from the
// unit's xm_sh_dwxkhz, laid out once in points on A4 pages with Qt's text layout, and painted
// from that one layout into the preview, the printer and PDF alike. Bands: the stamp (page
// header) and "第N页" (page footer) on every page, the title on the first, the column headings
// on every page, one detail row per application, the explanation after the last row.
// Needs a QGuiApplication (fonts).
#include "client/flows/unit/unitapps.h"

#include <QDateTime>

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace unit {

enum class ReportKind { Doctoral, Master };

struct ReportRow {
    std::string yjxkmc, yjxkm;
    std::string jss, bss, kyjf, zxkyjf, sbkyjls, sbbxws, sssxws;
};

struct OverviewReport {
    ReportKind kind = ReportKind::Doctoral;
    std::string title;    // by the unit's self-review
    std::string unitname, unitcode;
    std::string stamp;    // "版本号：SH…" or the draft time
    std::vector<ReportRow> rows;
};

// "申报博士学位授权一级学科点汇总表" …; "自行审核…" for a self-reviewing unit.
std::string reporttitle(ReportKind kind, bool selfreviewing);

// The report of one kind: the unit's rows of category 10 or 20 ordered by yjxkm, the names of
// the disciplines from dm_xkml. Database errors escape (sql::Error).
OverviewReport readoverview(sql::Database& work, sql::Database& model, const TLoginSession& login,
                            ReportKind kind, const std::string& stamp);

// The report laid out on A4 portrait pages.
class ReportLayout {
public:
    explicit ReportLayout(OverviewReport report);
    ~ReportLayout();
    ReportLayout(const ReportLayout&) = delete;
    ReportLayout& operator=(const ReportLayout&) = delete;

    const OverviewReport& report() const;
    int pageCount() const;
    // Paints page `page` (0-based) with the painter's units in points from the page's top left.
    void paintPage(QPainter& painter, int page) const;
    // Paints every page on a printer or PDF writer (its page size set to A4 portrait here).
    // False when the device could not be painted on.
    bool print(QPagedPaintDevice& device) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes the report as PDF to `path` (through a temporary file renamed into place); the reason
// goes to `error` on failure.
bool writereportpdf(const ReportLayout& layout, const std::string& path,
                    std::string* error = nullptr);

// BitBtn1Click ("打印汇总表"): warns when the unit has no version, rebuilds the joint overview
// (`jointoverview`, may be unset), stamps the reports with the version label or the draft time
// and hands each report that has rows to `show`. Returns the reports shown.
using ReportViewer = std::function<void(const ReportLayout&)>;
std::vector<OverviewReport> BitBtn1Click(sql::Database& work, sql::Database& model,
                                         sql::Database* down, const TLoginSession& login,
                                         const std::function<void()>& jointoverview,
                                         const ReportViewer& show, const QDateTime& now);

} // namespace unit
