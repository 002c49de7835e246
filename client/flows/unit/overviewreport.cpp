/*
 * Builds the unit's summary tables of first-level disciplines, one for doctoral (category 10) and
 * one for master (category 20) applications, and prints them to a paged device or a PDF.
 * readoverview gathers rows from the unit's xm_sh_dwxkhz and names them from dm_xkml.
 * ReportLayout::Impl::build measures each row once and cuts the content into pages of bands:
 * stamp, title, column heads, rows, explanation and footer. paint then draws one page's bands. All
 * geometry is in tenths of a point, so print only has to scale the painter to the device.
 */
#include "client/flows/unit/overviewreport.h"

#include "client/flows/sheet/sheetrules.h"
#include "client/flows/unit/unitprint.h"
#include "common/log.h"
#include "doc/docx.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/port.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <map>

namespace unit {

namespace {

// Geometry in tenths of a point: fonts are sized in these units (pixel sizes), so the layout
// measured once holds on every device the painter is scaled to.
constexpr double kPt = 10.0;
// A4 portrait in layout units: 5952.8 by 8418.9. With 360 on each side, kContentW is 5952.8 − 720
// = 5232.8.
constexpr double kPageW = 595.28 * kPt, kPageH = 841.89 * kPt;
constexpr double kMargin = 36 * kPt;
constexpr double kContentW = kPageW - 2 * kMargin;
constexpr double kStampH = 20 * kPt;
constexpr double kFooterH = 20 * kPt;
constexpr double kTitleH = 44 * kPt, kUnitLineH = 24 * kPt;
constexpr double kHeadLineH = 14 * kPt;
constexpr double kPad = 2 * kPt;

enum class Face { Song, Hei, FangSong };

QFont font(Face face, double points, bool bold = false) {
    const char* name = face == Face::Hei ? "黑体" : face == Face::FangSong ? "仿宋_GB2312" : "宋体";
    QFont f(QString::fromStdString(doc::mapFontFamily(name, true)));
    // A 10-point font gets a pixel size of 10 × 10 + 0.5, truncated to 100, which matches one
    // layout unit per tenth of a point.
    f.setPixelSize(static_cast<int>(points * kPt + 0.5));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Text broken into lines of `width` with Qt's text layout.
struct TextBlock {
    std::shared_ptr<QTextLayout> layout;
    double height = 0;
};

// Breaks the text into lines of the given width, at word boundaries or anywhere when a word does
// not fit. It stacks the lines from y = 0 and keeps their total height for later centring.
TextBlock lay(const std::string& text, const QFont& f, double width) {
    TextBlock b;
    b.layout = std::make_shared<QTextLayout>(QString::fromStdString(text), f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    b.layout->setTextOption(opt);
    b.layout->setCacheEnabled(true);
    b.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = b.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    b.layout->endLayout();
    b.height = y;
    return b;
}

// Draws a laid-out block in `box`, each line aligned on its own, the block centred vertically
// unless `top`.
void draw(QPainter& p, const TextBlock& b, const QRectF& box, Qt::Alignment align, bool top = false) {
    // When not top-aligned, the block is centred from its measured height; each line is then
    // offset horizontally by its own natural width.
    const double y0 = top ? box.top() : box.top() + (box.height() - b.height) / 2;
    for (int i = 0; i < b.layout->lineCount(); ++i) {
        QTextLine line = b.layout->lineAt(i);
        double x = box.left();
        if (align & Qt::AlignHCenter) x += (box.width() - line.naturalTextWidth()) / 2;
        else if (align & Qt::AlignRight) x += box.width() - line.naturalTextWidth();
        line.draw(&p, QPointF(x, y0));
    }
}

struct Column {
    double width;
    std::vector<std::string> heading; // line by line
    std::string ReportRow::*field;
};

// The name and code columns get fixed widths, and the figure columns share the rest equally.
// Doctoral: (5232.8 − 1270 − 400) / 7 ≈ 509 each. Master: (5232.8 − 1500 − 500) / 5 ≈ 646.6 each.
// Column 0 must stay the name and column 1 the code, because paint treats the first two columns
// specially.
std::vector<Column> columns(ReportKind kind) {
    std::vector<Column> c;
    const bool doctoral = kind == ReportKind::Doctoral;
    const double name = doctoral ? 127 * kPt : 150 * kPt, code = doctoral ? 40 * kPt : 50 * kPt;
    c.push_back({name, {"名称"}, &ReportRow::yjxkmc});
    c.push_back({code, {"代码"}, &ReportRow::yjxkm});
    std::vector<Column> rest = {{0, {"教授数"}, &ReportRow::jss},
                                {0, {"博士数"}, &ReportRow::bss},
                                {0, {"科研", "经费", "（万元）"}, &ReportRow::kyjf},
                                {0, {"纵向科", "研经费", "（万元）"}, &ReportRow::zxkyjf}};
    if (doctoral) {
        rest.push_back({0, {"省部级", "以上科", "研奖励", "数"}, &ReportRow::sbkyjls});
        rest.push_back({0, {"授博士", "学位数"}, &ReportRow::sbbxws});
    }
    rest.push_back({0, {"授硕士", "学位数"}, &ReportRow::sssxws});
    const double each = (kContentW - name - code) / static_cast<double>(rest.size());
    for (Column& r : rest) {
        r.width = each;
        c.push_back(r);
    }
    return c;
}

// Paint regenerates these lines, and build measures the same list, so both must come from this one
// function for the summary height to fit.
std::vector<std::string> explanation(ReportKind kind) {
    std::vector<std::string> lines = {
        "说明:",
        "教授数：本学科教授（或相当专业技术职务）数。所统计人员应为人事关系隶属本单位的在编人员。",
        "博士数：本学科具有博士学位人员数。所统计人员应为人事关系隶属本单位的在编人员。",
        "科研经费：本学科五年内实际获得并计入本单位财务账目的科研经费合计。",
        "纵向科研经费：本学科五年内实际获得并计入本单位财务账目的来源于国家及国务院各部门、国家自然",
        "              科学基金、国家社会科学基金、国防、地方政府等的科研项目经费合计。"};
    if (kind == ReportKind::Doctoral) {
        lines.push_back("省部级以上奖励数：本学科五年内获省部级以上科研奖励数。");
        lines.push_back("授博士学位数：本学科五年内授予博士学位人数。");
    }
    lines.push_back("授硕士学位数：本学科五年内授予硕士学位人数。");
    return lines;
}

} // namespace

std::string reporttitle(ReportKind kind, bool selfreviewing) {
    const char* level = kind == ReportKind::Doctoral ? "博士" : "硕士";
    return std::string(selfreviewing ? "自行审核" : "申报") + level + "学位授权一级学科点汇总表";
}

// Rows follow yjxkm order. A missing column gives an empty string, and a code absent from dm_xkml
// gives an empty name. If dm_xkml lists a code twice, emplace keeps the first name read.
OverviewReport readoverview(sql::Database& work, sql::Database& model, const TLoginSession& login,
                            ReportKind kind, const std::string& stamp) {
    OverviewReport r;
    r.kind = kind;
    r.title = reporttitle(kind, login.iszsdw);
    r.unitname = login.xxmc;
    r.unitcode = login.xxdm;
    r.stamp = stamp;
    std::map<std::string, std::string> names;
    {
        sql::Query q(&model, "qxkm");
        q.setSql("select distinct yjxkm,yjxkmc from dm_xkml");
        q.open();
        for (q.first(); !q.eof(); q.next())
            names.emplace(q.fieldByName("yjxkm").asString(), q.fieldByName("yjxkmc").asString());
    }
    sql::Query q(&work, kind == ReportKind::Doctoral ? "qallbs" : "qallss");
    // The category is fixed by kind, 10 for doctoral and 20 for master, and is written into the
    // statement as a literal.
    q.setSql(" select distinct xk.* from " + login.dwtablepre + "xm_sh_dwxkhz xk  where sqlbm='" +
             std::string(kind == ReportKind::Doctoral ? "10" : "20") + "' order by yjxkm ");
    q.open();
    auto value = [&](const char* field) {
        sql::Field* f = q.findField(field);
        return f ? f->asString() : std::string();
    };
    for (q.first(); !q.eof(); q.next()) {
        ReportRow row;
        row.yjxkm = value("yjxkm");
        auto it = names.find(row.yjxkm);
        row.yjxkmc = it == names.end() ? std::string() : it->second;
        row.jss = value("jss");
        row.bss = value("bss");
        row.kyjf = value("kyjf");
        row.zxkyjf = value("zxkyjf");
        row.sbkyjls = value("sbkyjls");
        row.sbbxws = value("sbbxws");
        row.sssxws = value("sssxws");
        r.rows.push_back(std::move(row));
    }
    return r;
}

// ---- the layout ---------------------------------------------------------------------------------

struct ReportLayout::Impl {
    enum class BandKind { Stamp, Title, Columns, Row, Summary, Footer };
    struct Band {
        BandKind kind;
        double y, h;
        std::size_t row = 0;
    };
    OverviewReport report;
    std::vector<Column> cols;
    // Only the name cells are cached, because they set the row heights; paint lays out every other
    // cell again each time it draws.
    std::vector<TextBlock> rowNames; // the name cell of every row, laid out
    std::vector<double> rowHeights;
    std::vector<std::vector<Band>> pages;
    double headH = 0;
    double summaryH = 0;

    void build() {
        cols = columns(report.kind);
        // The head is at least two lines deep, so the split header over the name and code columns
        // fits. The doctoral award heading has four lines, giving 4 × 140 + 40 = 600; the master
        // headings have at most three, giving 460.
        std::size_t depth = 2;
        for (const Column& c : cols) depth = std::max(depth, c.heading.size());
        headH = static_cast<double>(depth) * kHeadLineH + 2 * kPad;
        const QFont body = font(Face::Song, 10);
        for (const ReportRow& r : report.rows) {
            TextBlock b = lay(r.yjxkmc, body, cols[0].width - 2 * kPad);
            // A row is at least 20 points tall, more when its wrapped name plus padding needs it.
            rowHeights.push_back(std::max(20 * kPt, b.height + 2 * kPad));
            rowNames.push_back(std::move(b));
        }
        summaryH = 8 * kPt;
        const QFont fs = font(Face::FangSong, 10);
        for (const std::string& line : explanation(report.kind))
            summaryH += lay(line, fs, kContentW).height;

        // Rows and summary must end above the footer: 8418.9 − 360 − 200 = 7858.9.
        const double bottom = kPageH - kMargin - kFooterH;
        double y = 0;
        auto newpage = [&](bool withColumns) {
            pages.emplace_back();
            pages.back().push_back({BandKind::Stamp, kMargin, kStampH});
            y = kMargin + kStampH;
            // Only the first page carries the title and unit line; every page starts with the
            // stamp.
            if (pages.size() == 1) {
                pages.back().push_back({BandKind::Title, y, kTitleH + kUnitLineH});
                y += kTitleH + kUnitLineH;
            }
            if (withColumns) {
                pages.back().push_back({BandKind::Columns, y, headH});
                y += headH;
            }
        };
        newpage(true);
        for (std::size_t i = 0; i < report.rows.size(); ++i) {
            // A new page starts only when the page already holds a row, so a row taller than the
            // free space is still placed at the top of a page rather than opening empty pages.
            if (y + rowHeights[i] > bottom && pages.back().back().kind == BandKind::Row)
                newpage(true);
            pages.back().push_back({BandKind::Row, y, rowHeights[i], i});
            y += rowHeights[i];
        }
        // A summary that no longer fits opens a page without column heads.
        if (y + summaryH > bottom) newpage(false);
        pages.back().push_back({BandKind::Summary, y, summaryH});
        // Footers are added last, at the same fixed y on every page, once the page count is known.
        for (auto& page : pages) page.push_back({BandKind::Footer, kPageH - kMargin - kFooterH, kFooterH});
    }

    void paint(QPainter& p, int page) const {
        const QFont song = font(Face::Song, 10);
        // Thin lines separate cells; the thicker pen draws the outer frame.
        const QPen thin(Qt::black, 0.5 * kPt), frame(Qt::black, 2 * kPt / 1.5);
        p.setPen(thin);
        const auto& bands = pages[static_cast<std::size_t>(page)];
        for (std::size_t bi = 0; bi < bands.size(); ++bi) {
            const Band& b = bands[bi];
            switch (b.kind) {
            case BandKind::Stamp:
                draw(p, lay(report.stamp, song, kContentW), QRectF(kMargin, b.y, kContentW, b.h),
                     Qt::AlignRight);
                break;
            case BandKind::Title: {
                draw(p, lay(report.title, font(Face::Hei, 22, true), kContentW),
                     QRectF(kMargin, b.y, kContentW, kTitleH), Qt::AlignHCenter);
                const double half = kContentW * 0.62;
                draw(p, lay("学位授予单位名称（并盖章）: " + report.unitname, song, half),
                     QRectF(kMargin, b.y + kTitleH, half, kUnitLineH), Qt::AlignLeft);
                draw(p, lay("学位授予单位代码：" + report.unitcode, song, kContentW - half),
                     QRectF(kMargin + half, b.y + kTitleH, kContentW - half, kUnitLineH),
                     Qt::AlignRight);
                break;
            }
            case BandKind::Columns: {
                p.setPen(frame);
                p.drawRect(QRectF(kMargin, b.y, kContentW, b.h));
                p.setPen(thin);
                double x = kMargin;
                // The head is split in half: the upper half of the name and code columns holds the
                // shared caption, and their own headings sit in the lower half.
                const double upper = b.h / 2;
                // "申报一级学科" over the name and code columns.
                const double span = cols[0].width + cols[1].width;
                draw(p, lay("申报一级学科", song, span), QRectF(x, b.y, span, upper), Qt::AlignHCenter);
                p.drawLine(QPointF(x, b.y + upper), QPointF(x + span, b.y + upper));
                for (std::size_t c = 0; c < cols.size(); ++c) {
                    const Column& col = cols[c];
                    const bool under = c < 2;
                    const QRectF box(x, under ? b.y + upper : b.y, col.width, under ? b.h - upper : b.h);
                    // Line by line as given (U+2028 breaks a line in Qt's text layout).
                    std::string text;
                    for (const std::string& l : col.heading) text += (text.empty() ? "" : "\u2028") + l;
                    const TextBlock t = lay(text, song, col.width);
                    draw(p, t, box, Qt::AlignHCenter);
                    // Columns from the third on get a full-height left line. Between name and code
                    // the line runs only through the lower half, under the shared caption, and the
                    // first column's left edge is left to the frame.
                    if (c > 0 && c != 1) p.drawLine(QPointF(x, b.y), QPointF(x, b.y + b.h));
                    if (c == 1) p.drawLine(QPointF(x, b.y + upper), QPointF(x, b.y + b.h));
                    x += col.width;
                }
                break;
            }
            case BandKind::Row: {
                const ReportRow& r = report.rows[b.row];
                double x = kMargin;
                for (std::size_t c = 0; c < cols.size(); ++c) {
                    const Column& col = cols[c];
                    const QRectF box(x + kPad, b.y, col.width - 2 * kPad, b.h);
                    if (c == 0) draw(p, rowNames[b.row], box, Qt::AlignLeft);
                    else draw(p, lay(r.*(col.field), song, col.width - 2 * kPad), box, Qt::AlignHCenter);
                    if (c > 0) p.drawLine(QPointF(x, b.y), QPointF(x, b.y + b.h));
                    x += col.width;
                }
                // Each row closes its own left, right and bottom frame lines; its top edge is the
                // bottom of the head or of the row above.
                p.setPen(frame);
                p.drawLine(QPointF(kMargin, b.y), QPointF(kMargin, b.y + b.h));
                p.drawLine(QPointF(kMargin + kContentW, b.y), QPointF(kMargin + kContentW, b.y + b.h));
                p.drawLine(QPointF(kMargin, b.y + b.h), QPointF(kMargin + kContentW, b.y + b.h));
                p.setPen(thin);
                break;
            }
            case BandKind::Summary: {
                const QFont fs = font(Face::FangSong, 10);
                // The 8-point offset matches the 8 points that build reserves at the top of
                // summaryH.
                double y = b.y + 8 * kPt;
                for (const std::string& line : explanation(report.kind)) {
                    TextBlock t = lay(line, fs, kContentW);
                    draw(p, t, QRectF(kMargin, y, kContentW, t.height), Qt::AlignLeft, true);
                    y += t.height;
                }
                break;
            }
            case BandKind::Footer:
                draw(p, lay("第" + std::to_string(page + 1) + "页", song, kContentW),
                     QRectF(kMargin, b.y, kContentW, b.h), Qt::AlignHCenter);
                break;
            }
        }
    }
};

ReportLayout::ReportLayout(OverviewReport report) : d(std::make_unique<Impl>()) {
    d->report = std::move(report);
    d->build();
}

ReportLayout::~ReportLayout() = default;

const OverviewReport& ReportLayout::report() const { return d->report; }

int ReportLayout::pageCount() const { return static_cast<int>(d->pages.size()); }

void ReportLayout::paintPage(QPainter& painter, int page) const {
    // Out-of-range page numbers are ignored, and painter state is restored so the caller's
    // settings survive.
    if (page < 0 || page >= pageCount()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    d->paint(painter, page);
    painter.restore();
}

bool ReportLayout::print(QPagedPaintDevice& device) const {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&device)) return false;
    // Painter units are device pixels; the layout's are tenths of a point.
    const double scale = device.logicalDpiX() / 72.0 / kPt;
    for (int i = 0; i < pageCount(); ++i) {
        // A failed page break ends the painter and reports failure.
        if (i > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        painter.save();
        painter.scale(scale, scale);
        paintPage(painter, i);
        painter.restore();
    }
    return painter.end();
}

bool writereportpdf(const ReportLayout& layout, const std::string& path, std::string* error) {
    // The PDF is written under a ".part" name and renamed only when printing succeeded. The
    // writer's scope closes the file before the rename. On any failure the partial file is
    // removed.
    const std::string temp = path + ".part";
    bool ok = false;
    {
        QPdfWriter writer(QString::fromStdString(temp));
        writer.setResolution(720);
        writer.setCreator(QStringLiteral("Ravelmark"));
        writer.setTitle(QString::fromStdString(layout.report().title));
        ok = layout.print(writer);
    }
    if (ok && fsx::renameFile(temp, path)) return true;
    QFile::remove(QString::fromStdString(temp));
    if (error) *error = "汇总表不能写入：" + path;
    writelog("writereportpdf: cannot write " + path);
    return false;
}

std::vector<OverviewReport> BitBtn1Click(sql::Database& work, sql::Database& model,
                                         sql::Database* down, const TLoginSession& login,
                                         const std::function<void()>& jointoverview,
                                         const ReportViewer& show, const QDateTime& now) {
    std::vector<OverviewReport> shown;
    // With no local version number the user is warned and the page stamp falls back to the draft
    // time.
    const auto version = localversion(down, login);
    if (!version) ui::port().message(kDraftWarning, "警告", ui::Icon::Warning, ui::Ok);
    if (jointoverview) jointoverview();
    const std::string stamp = version ? sheet::versiontext(*version) : sheet::drafttext(now);
    for (ReportKind kind : {ReportKind::Doctoral, ReportKind::Master}) {
        OverviewReport r;
        try {
            r = readoverview(work, model, login, kind, stamp);
        } catch (const std::exception& e) {
            writelog("BitBtn1Click: " + std::string(e.what()));
            ui::port().error("汇总表的数据不能读取：" + std::string(e.what()));
            // A read error stops the loop; the reports already shown are still returned.
            return shown;
        }
        // A kind without rows is skipped, so the result can hold zero, one or two reports.
        if (r.rows.empty()) continue;
        // The layout is built from a copy of r, so r can still be moved into the result
        // afterwards.
        ReportLayout layout(r);
        if (show) show(layout);
        shown.push_back(std::move(r));
    }
    if (shown.empty()) ui::port().inform("没有一级学科的申报信息，没有可打印的汇总表。");
    return shown;
}

} // namespace unit
