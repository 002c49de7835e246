#include "client/flows/sheet/sheetgen.h"

#include "client/flows/form/apptables.h"
#include "client/flows/narrative/narrative.h"
#include "client/flows/sheet/sheetmap.h"
#include "common/clock.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "doc/docx.h"
#include "doc/fileio.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace sheet {

namespace {

const char* kTemplateError = "打开模版文件时出现异常，原因如下：\r\n\r\n";
const char* kWriteError = "写入Word文件时出现异常，原因如下：\r\n\r\n";

// Points a fitted table leaves free at the end of its last page (see Generator::over).
constexpr double kPageReserve = 16;

// A failure that ends the run: nothing is written.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rows a section query returned, every value as it is written into the sheet.
struct Rows {
    std::vector<std::string> names;
    std::vector<bool> memo;
    std::vector<std::vector<std::string>> values;
    std::size_t size() const { return values.size(); }
};

// Rows of a table starting at a page other than the one of the row above: the first rows of
// its later pages.
std::vector<int> pagestarts(const doc::Layout& layout, int table, int first, int last) {
    std::vector<int> rows;
    for (int r = std::max(first, 2); r <= last; ++r)
        if (layout.pageOfRow(table, r) > layout.pageOfRow(table, r - 1)) rows.push_back(r);
    return rows;
}

class Generator {
public:
    Generator(const SheetJob& job, const Progress& progress)
        : job_(job), progress_(progress), map_(sheetmap(job.sqlbm)), q_(job.work, "qsection"),
          model_(job.model, "qsheetmodel") {}

    SheetResult run() {
        SheetResult result;
        const std::string base = sheetbase(job_.xmbh, job_.xxdm, job_.yjxkm, job_.ejxkm, job_.sqlbm);
        result.files = sheetfiles(job_.docdir, base);
        stem_ = base + "_";
        p_ = job_.prefix;
        f_ = sectionfilter(job_.xmbh, job_.yjxkm, job_.ejxkm, job_.sqlbm, job_.xxdm);
        joint_ = !text::trim(job_.lhxx).empty();
        try {
            start();
            open();
            headers();
            step();
            sections();
            finish(result);
        } catch (const Fatal& e) {
            result.errortext = e.what();
        } catch (const std::exception& e) {
            result.errortext = std::string("生成简况表时出现异常，原因如下：\r\n\r\n") + e.what();
        }
        if (!result.saved) writelog("createjkb " + base + ": " + result.errortext);
        for (const auto& e : errors_) {
            if (!result.errortext.empty()) result.errortext += "\r\n";
            result.errortext += e;
        }
        if (progress_ && job_.index >= job_.count) progress_(0, {}, 0, 0, 0);
        return result;
    }

private:
    // ---- progress -------------------------------------------------------------------------

    void start() {
        if (!progress_) return;
        const std::string xkm = sheetxkm(job_.sqlbm, job_.yjxkm, job_.ejxkm);
        if (job_.count < 2) {
            progress_(1, "正在生成简况表！（当前学科" + xkm + "-" + job_.xkmc + "）", 1,
                      kStepsPerSheet, 1);
        } else {
            progress_(3,
                      "正在准备提交所需文件（当前学科" + xkm + "-" + job_.xkmc + "，共" +
                          std::to_string(job_.count) + "个学科）",
                      job_.count, kStepsPerSheet, job_.index);
        }
    }
    void step() {
        if (progress_) progress_(2, {}, 0, 0, 0);
    }

    // ---- the template ---------------------------------------------------------------------

    void open() {
        const std::string title = templatetitle(job_.sqlbm, joint_);
        const auto name = fsx::resolve(job_.modeldir, title + ".docx");
        try {
            if (title.empty() || !name) throw doc::Error("missing template " + title + ".docx");
            doc_ = doc::Document::open(job_.modeldir + *name);
        } catch (const std::exception& e) {
            writelog("createjkb template: " + std::string(e.what()));
            throw Fatal("不能生成打印模版！");
        }
        doc_.unprotect();
        doc_.setProofing(true, false);
        if (!job_.stamp.empty()) doc_.setHeaderText(job_.stamp, doc::Align::Right);
        doc_.setBookmarkText("title", covertitle(job_.sqlbm, job_.selfreviewing));
        if (!job_.selfreviewing) doc_.deleteBookmarkText("end");
    }

    void headercell(int table, const std::string& name, const std::string& code) {
        doc::Table t = doc_.table(table);
        t.cell(1, 2).setText("名称：" + name);
        t.cell(3, 2).setText("代码：" + code);
        wrote(t.cell(1, 2));
        wrote(t.cell(3, 2));
    }

    void headers() {
        std::string xkmlmc, xkmlm, yjxkmc, ejxkmc;
        getxkml(model_, "1", job_.yjxkm, xkmlmc, xkmlm);
        getxkmc(model_, "1", job_.yjxkm, job_.xxdm, yjxkmc);
        const bool second = job_.sqlbm == "11" || job_.sqlbm == "21";
        if (second) getxkmc(model_, "2", job_.ejxkm, job_.xxdm, ejxkmc);
        int t = 1;
        if (!joint_) {
            headercell(t++, job_.loginxxmc, job_.loginxxdm);
        } else {
            const JointUnits units = jointunits(job_.lhxx, job_.loginxxdm, job_.loginxxmc);
            headercell(t++, units.leadname, units.leadcode);
            std::string others;
            for (const auto& u : units.others) others += (others.empty() ? "" : "\r") + u;
            doc::Cell partners = doc_.table(t++).cell(1, 2);
            partners.setText(others);
            wrote(partners);
        }
        headercell(t++, xkmlmc, xkmlm);
        headercell(t++, yjxkmc, job_.yjxkm);
        if (second) headercell(t++, ejxkmc, job_.ejxkm);
        if (joint_) headercell(t++, getxxmc(model_, job_.xxdm), job_.xxdm);
        T_ = map_.firstdatatable(joint_);
    }

    // ---- reading ----------------------------------------------------------------------------

    // The rows of a section query (at most `limit`, 0 for all), translated; nothing when the
    // statement fails, which ends the writer silently.
    std::optional<Rows> fetch(const std::string& statement, int limit = 0) {
        try {
            q_.close();
            q_.setSql(statement);
            q_.open();
            Rows rows;
            for (int i = 0; i < q_.fieldCount(); ++i) {
                rows.names.push_back(q_.field(i).name());
                rows.memo.push_back(q_.field(i).dataType() == sql::FieldType::Memo);
            }
            for (q_.first(); !q_.eof(); q_.next()) {
                if (limit > 0 && static_cast<int>(rows.size()) >= limit) break;
                std::vector<std::string> row;
                for (int i = 0; i < q_.fieldCount(); ++i) {
                    std::string v = text::trimRight(q_.field(i).asString());
                    row.push_back(rows.memo[i] ? v : name(rows.names[i], v));
                }
                rows.values.push_back(std::move(row));
            }
            q_.close();
            return rows;
        } catch (const std::exception& e) {
            writelog("createjkb: " + statement + ": " + e.what());
            q_.close();
            return std::nullopt;
        }
    }

    // codetoname with the lookups of one run remembered.
    std::string name(const std::string& field, const std::string& value) {
        const std::string key = text::upper(field) + '\n' + value;
        auto it = names_.find(key);
        if (it != names_.end()) return it->second;
        return names_[key] = codetoname(model_, field, value);
    }

    int limit(const Block& b) {
        if (b.limittable.empty()) return b.fixed;
        const std::string key = b.limittable + '\n' + b.limitjllb;
        auto it = limits_.find(key);
        if (it != limits_.end()) return it->second;
        return limits_[key] = getmaxrows(model_, b.limittable, job_.sqlbm, b.limitjllb);
    }
    // The rows a fixed block may take: its limit, never more than the template prepares.
    int capacity(const Block& b) {
        const int n = limit(b);
        return b.grows ? n : (n > 0 ? std::min(n, b.rows) : b.rows);
    }

    // ---- writing ------------------------------------------------------------------------------

    // The row of a cell now holds the application's data.
    void wrote(const doc::Cell& c) {
        if (c.valid()) written_.insert(c.node().parent());
    }

    void put(int table, int row, int column, const std::string& value, bool memo) {
        doc::Cell c = doc_.table(table).cell(row, column);
        if (!c.valid()) return;
        wrote(c);
        ++generation_;
        if (!memo) {
            c.setText(value);
            return;
        }
        // A memo: 宋体 9 pt on exact 9 pt lines; an empty one leaves the cell as it is.
        if (value.empty()) return;
        doc::RunFormat f;
        f.font = "宋体";
        c.setText(value, f);
        c.setFontSize(9, 9);
    }

    // Record k into row start + k, field j into column start + j (fillcells, fillrows).
    int fillcells(const std::string& statement, int column, int row, int maxrows) {
        auto rows = fetch(statement, maxrows);
        if (!rows) return 0;
        for (std::size_t k = 0; k < rows->size(); ++k)
            for (std::size_t j = 0; j < rows->names.size(); ++j)
                put(T_, row + static_cast<int>(k), column + static_cast<int>(j), rows->values[k][j],
                    rows->memo[j]);
        return static_cast<int>(rows->size());
    }

    // Every value of field j into the one cell (row, column + j), one paragraph per record.
    void fillstacked(const std::string& statement, int column, int row, int maxrows = 0) {
        auto rows = fetch(statement, maxrows);
        if (!rows || rows->size() == 0) return;
        for (std::size_t j = 0; j < rows->names.size(); ++j) {
            std::string all;
            for (std::size_t k = 0; k < rows->size(); ++k)
                all += (k ? "\n" : "") + rows->values[k][j];
            put(T_, row, column + static_cast<int>(j), all, false);
        }
    }

    // As fillcells, with fields `merge` and merge + 1 together in one cell.
    int fillrowsmerge(const std::string& statement, int column, int row, int merge, int maxrows) {
        auto rows = fetch(statement, maxrows);
        if (!rows) return 0;
        for (std::size_t k = 0; k < rows->size(); ++k) {
            const auto& v = rows->values[k];
            int c = column;
            for (std::size_t j = 0; j < v.size(); ++j, ++c) {
                if (static_cast<int>(j) == merge && j + 1 < v.size()) {
                    put(T_, row + static_cast<int>(k), c, v[j] + " " + v[j + 1], false);
                    ++j;
                } else {
                    put(T_, row + static_cast<int>(k), c, v[j], rows->memo[j]);
                }
            }
        }
        return static_cast<int>(rows->size());
    }

    // Row form from `row` on, advancing it by the rows written; with `grow` a row is inserted
    // below the previous one for every record after the first. `fields` > 0 writes only that
    // many fields; `joinlast` puts the last two fields together into the last cell.
    int fillgrowrows(const std::string& statement, int column, int& row, bool grow, int maxrows,
                     int fields = 0, bool joinlast = false) {
        auto rows = fetch(statement, maxrows);
        if (!rows) return 0;
        doc::Table t = doc_.table(T_);
        int written = 0;
        for (std::size_t k = 0; k < rows->size(); ++k) {
            if (grow && k > 0) {
                if (!t.insertRowBelow(row - 1)) break;
                ++generation_;
            }
            auto v = rows->values[k];
            std::vector<bool> memo = rows->memo;
            if (fields > 0 && static_cast<int>(v.size()) > fields) {
                v.resize(static_cast<std::size_t>(fields));
                memo.resize(static_cast<std::size_t>(fields));
            }
            if (joinlast && v.size() >= 2) {
                v[v.size() - 2] += v.back();
                v.pop_back();
                memo.pop_back();
            }
            for (std::size_t j = 0; j < v.size(); ++j)
                put(T_, row, column + static_cast<int>(j), v[j], memo[j]);
            ++row;
            ++written;
        }
        return written;
    }

    // ---- narratives ---------------------------------------------------------------------------

    // The narrative file `name` of the application (in any letter case) into cell (row, column)
    // of the current table: the cell `sourcerow` of its first table, or its whole text when it
    // has no table (or no such row). A missing file leaves the cell; one that cannot be read is
    // reported and the run goes on.
    void insertdoc(const std::string& name, int sourcerow, int row, int column) {
        const auto found = fsx::resolve(job_.docdir, name);
        if (!found) return;
        try {
            const doc::Document source = doc::Document::open(job_.docdir + *found);
            try {
                // One that cannot be laid out on its own would stop the whole sheet's layout.
                const doc::Layout alone(source);
            } catch (const doc::Error& e) {
                throw doc::Error(*found + "：" + e.what());
            }
            pugi::xml_node region = source.body();
            if (source.tableCount() > 0) {
                doc::Cell c = source.table(1).cell(sourcerow, 1);
                region = c.valid() ? c.node() : source.editableRegion();
            }
            doc::Cell target = doc_.table(T_).cell(row, column);
            if (!target.valid()) throw doc::Error("no cell for the narrative in the template");
            target.setContent(source, region);
            wrote(target);
            ++generation_;
        } catch (const std::exception& e) {
            errors_.push_back(kWriteError + std::string(e.what()));
        }
    }

    // A narrative taller than its fixed-height cell is reported and the row let grow, so no
    // text is hidden.
    void checkfits(int row, int column, const std::string& what) {
        if (!layout().clipped(T_, row, column)) return;
        errors_.push_back(what + "的内容超出了简况表中的篇幅，超出的部分不能显示在一页内，请删减后重新生成简况表！");
        doc::Table t = doc_.table(T_);
        doc::HeightRule rule = doc::HeightRule::Auto;
        const auto h = t.rowHeight(row, &rule);
        t.setRowHeight(row, h ? *h : 0, doc::HeightRule::AtLeast);
        ++generation_;
    }

    // ---- fitting ------------------------------------------------------------------------------

    // The layout of the current table's part of the document: from the heading that starts its
    // page to its last row. Tables of the sheet start a page each, so the table's pages do not
    // depend on what stands before it.
    const doc::Layout& layout() {
        if (!layout_ || layoutTable_ != T_ || layoutGeneration_ != generation_) {
            layout_ = std::make_unique<doc::Layout>(doc_, doc::LayoutRange{T_ - 1, T_});
            layoutTable_ = T_;
            layoutGeneration_ = generation_;
        }
        return *layout_;
    }
    // The page on which the current table ends (the next table starts on the page after it)
    // and the space left below it there.
    struct Mark {
        int page = 0;
        double free = 0;
    };
    Mark mark() { return {layout().endPageOfTable(T_), layout().freeSpaceAfterTable(T_)}; }
    // Whether the current table outgrew what it had at `before`: it ends on a later page, or it
    // leaves less than the reserve free on its last page that it had left before. Word
    // processors give rows whose height follows their text a little more height than our layout
    // (LibreOffice adds the rules' width to each), so a page is never filled to its last point.
    bool over(const Mark& before) {
        const Mark now = mark();
        return now.page > before.page ||
               (now.free < kPageReserve && now.free < before.free - 0.01);
    }

    void setsize(int columns, int startcolumn, int rows, int startrow, double points) {
        doc::Table t = doc_.table(T_);
        for (int r = startrow; r < startrow + rows; ++r)
            for (int c = startcolumn; c < startcolumn + columns; ++c) {
                doc::Cell cell = t.cell(r, c);
                if (cell.valid()) cell.setFontSize(points, 9);
            }
        ++generation_;
    }

    // When the table has grown past the pages it had (`before`), its block goes to 9 and then
    // 8 points on exact 9-point lines, as long as that is needed.
    bool shrinktopage(int columns, int startcolumn, int rows, int startrow, const Mark& before) {
        if (!over(before)) return false;
        for (double size : {9.0, 8.0}) {
            setsize(columns, startcolumn, rows, startrow, size);
            if (!over(before)) break;
        }
        return true;
    }

    // Empty rows below the last written row so that the table ends at the bottom of its last
    // page, the reserve left free: their number comes from the free space measured below the
    // table and the height of one such row; the layout confirms it.
    void padtopage(int rowswritten, int startrow, const Mark& before) {
        const int last = startrow + std::max(rowswritten, 1) - 1;
        doc::Table t = doc_.table(T_);
        if (over(before)) return;
        const double free0 = layout().freeSpaceAfterTable(T_);
        if (!t.insertRowBelow(last)) return;
        ++generation_;
        if (over(before)) {
            t.deleteRow(last + 1);
            ++generation_;
            return;
        }
        const double free1 = layout().freeSpaceAfterTable(T_);
        const double height = free0 - free1;
        int inserted = 1;
        if (height > 0.5) {
            const int more = static_cast<int>(std::floor((free1 - kPageReserve) / height));
            for (int i = 0; i < more; ++i)
                if (t.insertRowBelow(last)) ++inserted;
            ++generation_;
        }
        while (inserted > 0 && over(before)) {
            t.deleteRow(last + inserted);
            --inserted;
            ++generation_;
        }
    }

    // Shrink when the table grew past its pages, pad its last page otherwise.
    void fit(int columns, int startcolumn, int rowswritten, int startrow, const Mark& before) {
        if (!shrinktopage(columns, startcolumn, std::max(rowswritten, 1), startrow, before))
            padtopage(rowswritten, startrow, before);
    }

    // Removes the horizontal rules of rows first..last and the rules between them and their
    // neighbours, as selecting the rows and taking their top, bottom and inside borders off
    // does. `keepbottom` keeps the rule under `last`.
    void clearrules(int first, int last, bool keepbottom) {
        doc::Table t = doc_.table(T_);
        auto sides = [&](int row, int s, bool on) {
            for (int c = 1; c <= t.cellCount(row); ++c) t.cell(row, c).setBorders(s, on);
        };
        for (int r = first; r <= last; ++r) {
            int s = doc::Cell::Top;
            if (r < last || !keepbottom) s |= doc::Cell::Bottom;
            sides(r, s, false);
        }
        if (first > 1) sides(first - 1, doc::Cell::Bottom, false);
        if (!keepbottom && last < t.rowCount()) sides(last + 1, doc::Cell::Top, false);
        ++generation_;
    }

    // A list without rules gets them back where a page ends inside it.
    void rulesatpagebreaks(int first, int last) {
        doc::Table t = doc_.table(T_);
        for (int r : pagestarts(layout(), T_, first, last)) {
            for (int c = 1; c <= t.cellCount(r); ++c) t.cell(r, c).setBorders(doc::Cell::Top, true);
            for (int c = 1; c <= t.cellCount(r - 1); ++c)
                t.cell(r - 1, c).setBorders(doc::Cell::Bottom, true);
        }
        ++generation_;
    }

    // ---- the sections ---------------------------------------------------------------------------

    std::string top(int n) const { return n > 0 ? " top " + std::to_string(n) : std::string(); }

    void sections() {
        degreepoints();
        step();
        keydisciplines();
        step();
        ++T_;
        insertdoc(narrative::filename(narrative::Kind::Discipline, stem_), 2, 2, 1);
        checkfits(2, 1, "学科简介");
        step();
        ++T_;
        const Mark staffbefore = staff();
        step();
        directions(staffbefore);
        step();
        directionblocks();
        step();
        research();
        training();
        exchange();
        step();
        conditions();
        step();
        guarded([&] { library(); });
        step();
        guarded([&] { opinion(); });
        step();
    }

    template <typename F> void guarded(F f) {
        try {
            f();
        } catch (const Fatal&) {
            throw;
        } catch (const std::exception& e) {
            errors_.push_back(kTemplateError + std::string(e.what()));
        }
    }

    // 1. Degree points, each block shrunk on its own.
    void degreepoints() {
        const bool second = job_.sqlbm == "11" || job_.sqlbm == "21";
        const std::string cols = second ? "XKZYMC,PZSJ, DTR1,DTR2,DTR3,DTR4 DTR4" : "XKZYMC,PZSJ PZSJ";
        struct Part {
            const char* block;
            const char* kind;
            const char* order;
            bool distinct;
        };
        std::vector<Part> parts;
        if (job_.sqlbm == "10" || job_.sqlbm == "11") {
            parts = {{"xwd.ejbs", "二级学科博士点", "XKZYMC,xh", job_.sqlbm == "10"},
                     {"xwd.yjss", "一级学科硕士点", "xh", job_.sqlbm == "10"},
                     {"xwd.ejss", "二级学科硕士点", "XKZYMC,xh", job_.sqlbm == "10"}};
        } else {
            parts = {{"xwd.ejbs", "二级学科博士点", "XKZYMC,xh", false},
                     {"xwd.ejss", "二级学科硕士点", "XKZYMC,xh", false}};
        }
        for (const Part& part : parts) {
            const Block& b = map_.block(part.block);
            const int n = capacity(b);
            const Mark before = mark();
            fillcells(std::string("select ") + (part.distinct ? "distinct " : "") + cols + top(n) +
                          " from " + p_ + "XM_SH_JBQK_XWD b1 where XWSQD='" + part.kind + "' and " +
                          f_ + " ORDER BY " + part.order,
                      b.column, b.row, n);
            shrinktopage(2, 2, n, b.row, before);
        }
    }

    // 2. Key disciplines and laboratories, against the page read before the first list.
    void keydisciplines() {
        const Mark before = mark();
        for (const char* name : {"zdxk.gj", "zdxk.sb"}) {
            const Block& b = map_.block(name);
            const int n = capacity(b);
            fillcells("select MC,PZBM,PZSJ pzsj" + top(n) + " from " + p_ +
                          "XM_SH_JBQK_ZDXK b1 where JB='" + b.limitjllb + "' and " + f_ +
                          " order by mc,PZSJ",
                      b.column, b.row, n);
            shrinktopage(3, 2, n, b.row, before);
        }
        const Block& b = map_.block("zdsys");
        const int n = capacity(b);
        int row = b.row;
        fillgrowrows("select MC,PZBM,PZSJ pzsj" + top(n) + " from " + p_ +
                         "XM_SH_JBQK_ZDSYS b1 where " + f_ + " order by mc,PZSJ",
                     b.column, row, false, n);
        shrinktopage(3, 1, n, b.row, before);
    }

    // 4. Staff by title and degree; returns the page read before it for the directions.
    Mark staff() {
        const Mark before = mark();
        const Block& b = map_.block("nljg");
        int row = b.row;
        for (const char* title : {"教授", "副教授", "讲师"}) {
            fillcells("select (JSZS1+JSZS2+JSZS3+JSZS4+JSZS5),JSZS1,JSZS2,JSZS3,JSZS4,JSZS5 from " +
                          p_ + "XM_SH_XSDW_NLJG b1 where ZYJSZW='" + title + "' and " + f_,
                      b.column, row++, 1);
        }
        const Block& d = map_.block("xwjg");
        fillcells("select BSXWS,SSXWS from " + p_ + "XM_SH_XSDW_XWJG b1 where " + f_, d.column,
                  d.row, 1);
        return before;
    }

    // The directions in fxxh order; a list that cannot be read ends the run.
    std::vector<std::pair<std::string, std::string>> directionlist() {
        std::vector<std::pair<std::string, std::string>> list;
        try {
            sql::Query q(job_.work, "qdirections");
            q.setSql("select FXNM,XKFX from " + p_ + "XM_SH_XSDW_XKFX b1 where " + f_ +
                     " ORDER BY fxxh");
            q.open();
            for (q.first(); !q.eof(); q.next())
                list.emplace_back(text::trim(q.field(0).asString()),
                                  text::trimRight(q.field(1).asString()));
        } catch (const std::exception& e) {
            throw Fatal(kTemplateError + std::string(e.what()));
        }
        return list;
    }

    // 5. Each direction with its persons: as many directions as the block has, as many persons
    // as a direction's rows hold.
    void directions(const Mark& before) {
        const bool second = job_.sqlbm == "11" || job_.sqlbm == "21";
        const Block& names = map_.block("fx.names");
        const Block& persons = map_.block("fx.persons");
        const int per = map_.personrows;
        const std::string cols =
            second ? "xm,csny,hbsny,hssny,trim(zyjszw) as zyjszw ,trim(zjcw) as zjcw,pyssby,pyzxss"
                   : "xm,csny,hbsny,trim(zyjszw) as zyjszw ,trim(zjcw) as zjcw,pybsby,pyzxbs,pyssby,"
                     "pyzxss";
        const int merge = second ? 4 : 3;
        auto list = directionlist();
        int row = names.row;
        int shown = 0;
        for (const auto& [fxnm, xkfx] : list) {
            if (shown++ >= map_.directionslots) break;
            put(T_, row, names.column, xkfx, false);
            fillrowsmerge("select " + cols + top(per) + " from " + p_ + "XM_SH_XKFX_FXDTR b1 where " +
                              f_ + " and fxnm=" + number(fxnm) + " order by xmxh",
                          persons.column, row, merge, per);
            row += per;
        }
        shrinktopage(9, 1, getfxdtrrows(model_, "XM_SH_XSDW_XKFX", job_.sqlbm), names.row, before);
    }

    // A number read from a table, written into a statement as a number.
    static std::string number(const std::string& v) {
        std::string s = text::trim(v);
        const bool ok = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '.';
        });
        return ok ? s : "0";
    }

    // 6. One block of four tables per slot; slots without a direction are removed with their
    // headings.
    void directionblocks() {
        if (map_.directionslots == 4)
            for (int i = 0; i < 4; ++i) step();
        const auto list = directionlist();
        const int first = T_;
        int kept = 0;
        for (int k = 1; k <= map_.directionslots; ++k) {
            T_ = first + 4 * kept;
            if (k > static_cast<int>(list.size())) {
                for (int i = 0; i < 4; ++i) {
                    doc_.deleteTable(T_ + 1);
                    step();
                }
                for (int i = 1; i <= 4; ++i)
                    doc_.deleteBookmarkRange("OLE_LINK_" + std::to_string(k) + "_" + std::to_string(i));
                ++generation_;
                continue;
            }
            ++kept;
            try {
                directionblock(k, list[static_cast<std::size_t>(k - 1)].first,
                               list[static_cast<std::size_t>(k - 1)].second);
            } catch (const Fatal&) {
                throw;
            } catch (const std::exception& e) {
                errors_.push_back(kTemplateError + std::string(e.what()));
            }
        }
        T_ = first + 4 * kept;
    }

    void directionblock(int k, const std::string& fxnm, const std::string& xkfx) {
        const std::string fx = "fx" + std::to_string(k);
        // The direction and its introduction.
        ++T_;
        put(T_, 1, 1, "Ⅳ-" + std::to_string(k) + "学科方向名称：" + xkfx, false);
        insertdoc(narrative::filename(narrative::Kind::Direction, stem_, fxnm), 1, 3, 1);
        doc_.table(T_).setRowHeight(3, 615, doc::HeightRule::Exact);
        ++generation_;
        checkfits(3, 1, "学科方向“" + xkfx + "”的简介");
        step();
        // The leader: the first one by xmxh.
        std::vector<std::string> leader;
        try {
            sql::Query q(job_.work, "qleader");
            q.setSql("select DTRNM,xm,xb,csny,zyjszw,zjcw,hbsny,gzdw,xlms from " + p_ +
                     "XM_SH_XKFX_FXDTR b1 where " + f_ + " and fxnm=" + number(fxnm) +
                     " and sfdtr=1 order by xmxh");
            q.open();
            if (!q.isEmpty()) {
                q.first();
                for (int i = 0; i < q.fieldCount(); ++i)
                    leader.push_back(name(q.field(i).name(), text::trimRight(q.field(i).asString())));
            }
        } catch (const std::exception& e) {
            throw Fatal(kTemplateError + std::string(e.what()));
        }
        ++T_;
        if (!leader.empty()) {
            const std::string dtrnm = number(leader[0]);
            put(T_, 2, 2, leader[1], false);
            put(T_, 2, 4, leader[2], false);
            put(T_, 2, 6, leader[3], false);
            put(T_, 2, 8, leader[4] + "\r" + leader[5], false);
            put(T_, 3, 2, leader[8], false);
            put(T_, 4, 2, leader[7], false);
            const Mark before = mark();
            const std::string who = " and DTRNM=" + dtrnm;
            const Block& cg = map_.block(fx + ".dtr.cg");
            int n = capacity(cg);
            fillcells("select CGMC,CGMS,SJ,zwcx zwcx" + top(n) + " from " + p_ +
                          "XM_SH_XKFX_DTRCG b1 where " + f_ + who + " ORDER BY XH",
                      cg.column, cg.row, n);
            shrinktopage(4, 2, n, cg.row, before);
            const Block& xm = map_.block(fx + ".dtr.kyxm");
            n = capacity(xm);
            fillcells("select XMMC,XMLY,alltrim(KSSJ)+'-'+alltrim(JSSJ),JF,BRCDRW BRCDRW" + top(n) +
                          " from " + p_ + "XM_SH_XKFX_DTRKYXM b1 where " + f_ + who + " ORDER BY XH",
                      xm.column, xm.row, n);
            shrinktopage(5, 2, n, xm.row, before);
            const Block& xs = map_.block(fx + ".dtr.xs");
            fillcells("select ZSBSS,ZSSSS,HXWBSS,HXWSSS from " + p_ + "XM_SH_XKFX_DTRXS b1 where  " +
                          f_ + who + " ORDER BY SJ",
                      xs.column, xs.row, capacity(xs));
            const Block& kc = map_.block(fx + ".dtr.kc");
            fillstacked("select SJ,KCMC,XS,SKDX SKDX" + top(limit(kc)) + " from " + p_ +
                            "XM_SH_XKFX_DTRKC b1 where " + f_ + who + " ORDER BY XH",
                        kc.column, kc.row, limit(kc));
            shrinktopage(5, 2, 1, kc.row, before);
        }
        step();
        // Papers and projects of the direction.
        ++T_;
        {
            const Block& b = map_.block(fx + ".lw");
            const int n = capacity(b);
            const Mark before = mark();
            int row = b.row;
            const int written = fillgrowrows("select xh,LWMC,ZZ,FBSJ,FBMS  FBMS" + top(n) + " from " +
                                                 p_ + "XM_SH_XKFX_FBLW b1 where " + f_ +
                                                 " and fxnm=" + number(fxnm) + " ORDER BY XH",
                                             b.column, row, true, n, 5);
            fit(4, 2, written, b.row, before);
        }
        step();
        ++T_;
        {
            const Block& b = map_.block(fx + ".xm");
            const int n = capacity(b);
            const Mark before = mark();
            int row = b.row;
            const int written = fillgrowrows(
                "select xh,XMMC,XMLY,alltrim(KSSJ)+'-'+alltrim(JSSJ),alltrim(CDR),JF jf " + top(n) +
                    " from " + p_ + "XM_SH_XKFX_KYXM b1 where " + f_ + " and fxnm=" + number(fxnm) +
                    " ORDER BY XH",
                b.column, row, true, n);
            fit(5, 2, written, b.row, before);
        }
        step();
    }

    // A growing list with the fitting of its table.
    int list(const Block& b, const std::string& statement, int row, bool joinlast = false) {
        return fillgrowrows(statement, b.column, row, true, capacity(b), 0, joinlast);
    }

    // 7. Books and patents; 8. research awards.
    void research() {
        ++T_;
        {
            const Block& b = map_.block("zzzl");
            const Mark before = mark();
            const int written =
                list(b, "select xh,MC,TRIM(ZZ),SJ,MS ms" + top(capacity(b)) + " from " + p_ +
                            "XM_SH_KXYJ_ZZZL b1 where " + f_ + " ORDER BY xh",
                     b.row);
            fit(4, 2, written, b.row, before);
        }
        step();
        ++T_;
        {
            const Block& sums = map_.block("hjqk");
            int row = sums.row;
            for (const char* level : {"国家级", "省部级", "高校人文社科奖", "其他科研奖"})
                fillcells("select (TDJ+YDJ+EDJ+SDJ+QTJ),TDJ,YDJ,EDJ,SDJ,QTJ from " + p_ +
                              "XM_SH_KXYJ_HJQK b1 where HJJB='" + level + "' AND " + f_,
                          sums.column, row++, 1);
            const Block& b = map_.block("hjqd");
            const Mark before = mark();
            const int written =
                list(b,
                     "select xh,CGMC,TRIM(WCR),ALLTRIM(HJMC)+';'+ALLTRIM(hjdj)+';',ALLTRIM(zsh)+';'+"
                     "ALLTRIM(hjsj) as hjmc" +
                         top(capacity(b)) + " from " + p_ + "XM_SH_KXYJ_HJQD b1 where " + f_ +
                         " ORDER BY XH",
                     b.row, true);
            fit(3, 2, written, b.row, before);
        }
        step();
    }

    std::string awardsquery(const Block& b) {
        return "select xh,CGMC,TRIM(HJR),ALLTRIM(HJMC)+';'+ALLTRIM(hjdj),';'+ALLTRIM(zsh)+';'+"
               "ALLTRIM(hjsj) as hjms" +
               top(capacity(b)) + " from " + p_ + "XM_SH_RCPY_JXCG b1 where " + f_ + " ORDER BY XH";
    }
    std::string undergraduatequery(const Block& b) {
        return "select BKZYMC,ZXBKSS,ND1,ND2,ND3,ND4,ND5" + top(capacity(b)) + " from " + p_ +
               "XM_SH_RCPY_BKSPY b1 where " + f_ + " ORDER BY XH";
    }

    // Programmes and the undergraduate narrative (categories 20 and 21).
    void undergraduate(bool opentop) {
        const Block& b = map_.block("bkspy");
        fillcells(undergraduatequery(b), b.column, b.row, capacity(b));
        const Block& n = map_.block("bkpyjj");
        insertdoc(narrative::filename(narrative::Kind::Undergraduate, stem_), 2, n.row, n.column);
        if (opentop) {
            doc_.table(T_).cell(n.row, n.column).setBorders(doc::Cell::Top, false);
            doc_.table(T_).cell(n.row - 1, n.column).setBorders(doc::Cell::Bottom, false);
            ++generation_;
        }
    }

    // 9. to 11. Students, teaching awards, courses, student achievements, undergraduates.
    void training() {
        ++T_;
        int awardsend = 0; // the row after the last teaching award
        const Block& awards = map_.block("jxcg");
        if (job_.sqlbm != "21") {
            const Block& s = map_.block("xss");
            fillcells("select (ND1+ND2+ND3+ND4+ND5),ND1,ND2,ND3,ND4,ND5 from " + p_ +
                          "XM_SH_RCPY_XSS b1 where " + f_ + " ORDER BY LBXH",
                      s.column, s.row, s.rows);
            const Mark before = mark();
            const int written = list(awards, awardsquery(awards), awards.row, true);
            fit(3, 2, written, awards.row, before);
        } else {
            undergraduate(false);
            ++T_;
            int row = awards.row;
            fillgrowrows(awardsquery(awards), awards.column, row, true, capacity(awards), 0, true);
            awardsend = std::max(row, awards.row + 1);
        }
        step();
        // 10. Courses, padded to the end of their last page; a list without rules inside.
        const Block& c = map_.block("zykc");
        if (job_.sqlbm != "21") ++T_;
        const int start = job_.sqlbm == "21" ? awardsend + 3 : c.row;
        int row = start;
        fillgrowrows("select KCMC,XM,ZYJSZW AS ZYJSZWM,SZDW,XS,BZ bz" + top(capacity(c)) + " from " +
                         p_ + "XM_SH_RCPY_ZYKC b1 where " + f_ + " ORDER BY XH",
                     c.column, row, true, capacity(c));
        const int written = row - start;
        padtopage(written, start, mark());
        const int last = doc_.table(T_).rowCount();
        if (last > start) {
            clearrules(start + 1, last, true);
            rulesatpagebreaks(start + 1, last);
        }
        step();
        // 11. Student achievements; the undergraduates of category 20.
        if (job_.sqlbm != "21") {
            ++T_;
            const Block& b = map_.block("xsdbcg");
            const Mark before = mark();
            const int n = list(b,
                               "select xh,xm,CGMC,CGMS,SJ sj " + top(capacity(b)) + " from " + p_ +
                                   "XM_SH_RCPY_XSDBCG b1 where " + f_ + " ORDER BY XH",
                               b.row);
            fit(6, 1, n, b.row, before);
            if (job_.sqlbm == "20") {
                ++T_;
                undergraduate(true);
            }
        }
        step();
    }

    // 12. Three exchange lists; the table is kept to its page by dropping the last rows of the
    // last lists (never a caption or heading row).
    void exchange() {
        ++T_;
        const Mark before = mark();
        struct Entry {
            const char* block;
            std::string sql;
            int start = 0, rows = 0;
        };
        std::vector<Entry> lists = {
            {"xshy", "select HYMC,JBSJ,ZRS,GWRS gwrs{top} from " + p_ + "XM_SH_XSJL_XSHY b1 where " + f_ +
                         " ORDER BY XH"},
            {"jxbg", "select XM,DXHYMC,SJ,NR nr{top} from " + p_ + "XM_SH_XSJL_JXBG b1 where " + f_ +
                         " ORDER BY XH"},
            {"jlxm", "select XMMC,alltrim(KSSJ)+'-'+alltrim(JSSJ),HZDX hzdx{top} from " + p_ +
                         "XM_SH_XSJL_JLXM b1 where " + f_ + " ORDER BY XH"},
        };
        int row = map_.block("xshy").row;
        for (auto& l : lists) {
            const Block& b = map_.block(l.block);
            std::string statement = l.sql;
            statement.replace(statement.find("{top}"), 5, top(capacity(b)));
            l.start = row;
            int next = row;
            const int written = fillgrowrows(statement, b.column, next, true, capacity(b));
            l.rows = std::max(written, 1); // a list that wrote nothing keeps its empty row
            row = l.start + l.rows + 2;
        }
        doc::Table t = doc_.table(T_);
        if (over(before)) {
            // Drop rows from the end of the last list that has more than one, at most as many
            // times as there are such rows.
            int budget = 0;
            for (const auto& l : lists) budget += l.rows - 1;
            while (budget-- > 0 && over(before)) {
                auto it = std::find_if(lists.rbegin(), lists.rend(),
                                       [](const Entry& l) { return l.rows > 1; });
                if (it == lists.rend()) break;
                written_.erase(t.cell(it->start + it->rows - 1, 1).node().parent());
                t.deleteRow(it->start + it->rows - 1);
                --it->rows;
                for (auto later = it.base(); later != lists.end(); ++later) later->start -= 1;
                ++generation_;
            }
        } else {
            const Entry& l = lists.back();
            padtopage(l.rows, l.start, before);
            lists.back().rows = t.rowCount() - l.start + 1;
        }
        for (const auto& l : lists) {
            if (l.rows > 2) clearrules(l.start + 1, l.start + l.rows - 2, false);
            else if (l.rows == 2) clearrules(l.start + 1, l.start + 1, true);
        }
    }

    // 13. Laboratories and instruments.
    void conditions() {
        ++T_;
        const Block& sums = map_.block("zysys");
        fillcells("select RYPB,SBTS,SBZZ from " + p_ + "XM_SH_GZTJ_ZYSYS b1 where " + f_,
                  sums.column, sums.row, 1);
        const Block& b = map_.block("yqsb");
        const Mark before = mark();
        int row = b.row;
        const int written =
            fillgrowrows("select SYSMC,SBMS,RYPB,SBTS,SBZZ SBZZ" + top(capacity(b)) + " from " + p_ +
                             "XM_SH_GZTJ_YQSB B1 where " + f_ + " ORDER BY XH",
                         b.column, row, true, capacity(b));
        if (!over(before)) padtopage(written, b.row, before);
        const int last = doc_.table(T_).rowCount();
        if (last > b.row) {
            clearrules(b.row + 1, last, true);
            rulesatpagebreaks(b.row + 1, last);
        }
    }

    // 14. Library.
    void library() {
        ++T_;
        auto rows = fetch("select GCZL,ZWCS,WWCS,ZWQK,WWQK,SJK,ZWDZTS,WWDZTS,ZWDZQK,WWDZQK from " + p_ +
                          "XM_SH_GZTJ_TSZL b1 where " + f_);
        if (rows && rows->size() > 0) {
            const auto& v = rows->values[0];
            for (std::size_t i = 0; i < v.size() && i < 10; ++i)
                put(T_, i < 5 ? 2 : 3, 2 + 2 * static_cast<int>(i % 5), v[i], false);
        }
        const Block& ts = map_.block("dgts");
        fillstacked("select TRIM(TSMC)+' '+ALLTRIM(STR(TSCS))+' '+TRIM(DGSJ) STR from " + p_ +
                        "XM_SH_GZTJ_DGTSQK b1 where " + f_,
                    ts.column, ts.row);
        const Block& dz = map_.block("dgdz");
        fillstacked("select TRIM(DGSJ)+' '+' '+TRIM(ZLMC) from " + p_ + "XM_SH_GZTJ_DGDZQK b1 where " + f_,
                    dz.column, dz.row);
    }

    // 15. The unit's opinion.
    void opinion() {
        ++T_;
        const Block& b = map_.block("shyj");
        fillcells("select dwshyj from " + p_ + "XM_SH_shyj b1 where " + f_, b.column, b.row, 1);
    }

    // ---- the files -------------------------------------------------------------------------

    // The rows as our layout places them, written into the document so that word processors
    // place them alike: a row that fits on a page is never cut by a page end (cantSplit), and a
    // row the generator wrote nothing into (the template's captions and headings, the rows it
    // prepares, the padding) gets the exact height laid out, so that no word processor makes
    // it taller. Rows holding the application's data keep following their text.
    // Returns false when the document now lays out exactly as `whole` (every height written is
    // the one laid out), true when it has to be laid out again.
    bool settlerows(const doc::Layout& whole) {
        bool changed = false;
        for (int i = 1; i <= doc_.tableCount(); ++i) {
            doc::Table t = doc_.table(i);
            for (int r = 1; r <= t.rowCount(); ++r) {
                const doc::Cell first = t.cell(r, 1);
                const double h = whole.rowHeight(i, r);
                if (!first.valid() || h <= 0) continue;
                pugi::xml_node tr = first.node().parent();
                pugi::xml_node trPr = tr.child("w:trPr");
                if (!trPr) trPr = tr.insert_child_before("w:trPr", first.node());
                if (!trPr.child("w:cantSplit")) trPr.append_child("w:cantSplit");
                doc::HeightRule rule = doc::HeightRule::Auto;
                if (written_.count(tr) || (t.rowHeight(r, &rule) && rule == doc::HeightRule::Exact))
                    continue;
                // Whole twips, never above the height laid out.
                const double exact = std::floor(h * 20 + 0.05) / 20;
                t.setRowHeight(r, exact, doc::HeightRule::Exact);
                if (std::abs(exact - h) > 1e-6) changed = true;
            }
        }
        return changed;
    }

    void finish(SheetResult& result) {
        doc_.setFontAll("宋体");
        auto whole = std::make_unique<doc::Layout>(doc_);
        if (settlerows(*whole)) whole = std::make_unique<doc::Layout>(doc_);
        doc_.protect(doc::Protection::ReadOnly, job_.password);
        result.pages = whole->pageCount();
        writesheet(doc_, *whole, result.files, templatetitle(job_.sqlbm, false));
        result.saved = true;
    }

    const SheetJob& job_;
    Progress progress_;
    const SheetMap& map_;
    sql::Query q_, model_;
    doc::Document doc_ = doc::Document::blank();
    std::string stem_, p_, f_;
    bool joint_ = false;
    int T_ = 0;
    std::vector<std::string> errors_;
    std::map<std::string, std::string> names_;
    std::map<std::string, int> limits_;
    std::set<pugi::xml_node> written_; // rows holding the application's data
    // The layout of the current table, kept while nothing changed.
    std::unique_ptr<doc::Layout> layout_;
    int layoutTable_ = 0;
    long generation_ = 0, layoutGeneration_ = -1;
};

} // namespace

// The .docx, .HTM and .pdf of one sheet: all three written beside their targets first, then
// swapped in together with a journal (common/stagedswap.h), the old files parked until the new
// set is complete, so a crash at any moment leaves the three files of one run (the next
// recovery of the folder rolls an unfinished swap back).
void writesheet(const doc::Document& document, const doc::Layout& layout, const SheetFiles& files,
                const std::string& title) {
    struct Staged {
        std::string target, temp;
    };
    auto temp = [](const std::string& path) {
        std::string dir, name;
        getFilePath(path, dir, name);
        return dir + ".~" + name + ".part";
    };
    std::vector<Staged> staged = {{files.html, temp(files.html)},
                                  {files.pdf, temp(files.pdf)},
                                  {files.docx, temp(files.docx)}};
    std::string dir, name;
    getFilePath(fsx::resolvePath(files.docx), dir, name);
    WorkFolderLock lock(dir, WorkFolderLock::Shared);
    if (!lock.locked()) throw doc::Error("不能写入简况表文件" + files.docx + "。");
    try {
        doc::writeFileAtomic(staged[0].temp, document.toHtml(title));
        layout.writePdf(staged[1].temp);
        document.save(staged[2].temp);
    } catch (...) {
        for (const auto& s : staged) fsx::removeFile(s.temp);
        throw;
    }
    // A target of another letter case is replaced under its own name.
    std::vector<StagedMove> moves;
    for (auto& s : staged) {
        s.target = fsx::resolvePath(s.target);
        std::string d, n;
        getFilePath(s.target, d, n);
        moves.push_back({s.target, s.temp, fsx::exists(s.target) ? d + "." + n + ".install-old" : ""});
    }
    if (!swapstagedfiles(dir + "." + getfilenamenoext(name) + ".sheet.journal", moves)) {
        for (const auto& s : staged) fsx::removeFile(s.temp);
        throw doc::Error("不能替换简况表文件" + staged[2].target + "，请先关闭已经打开的简况表文件！");
    }
}

SheetResult generatesheet(const SheetJob& job, const Progress& progress) {
    if (!job.work || !job.model) {
        SheetResult r;
        r.errortext = "不能生成打印模版！";
        return r;
    }
    Generator g(job, progress);
    return g.run();
}

SheetJob sheetjob(const AppContext& ctx) {
    SheetJob job;
    job.xmbh = ctx.key.xmbh;
    job.xxdm = ctx.key.xxdm;
    job.yjxkm = ctx.key.yjxkm;
    job.ejxkm = ctx.key.ejxkm;
    job.sqlbm = ctx.key.sqlbm;
    job.lhxx = ctx.app.lhxx;
    job.xkmc = ctx.app.xkmc();
    job.loginxxdm = ctx.login.xxdm;
    job.loginxxmc = ctx.login.xxmc;
    job.selfreviewing = ctx.login.iszsdw;
    {
        sql::Query model(ctx.model, "qModel");
        sql::Query down(ctx.down, "qdown");
        job.stamp = jkbheadertext(model, down, ctx.login, ctx.app, currenttime());
    }
    job.password = ctx.docpassword;
    job.work = ctx.work;
    job.model = ctx.model;
    job.prefix = ctx.tablepre;
    job.docdir = ctx.narrativedir;
    job.modeldir = ctx.modeldir;
    return job;
}

bool restampjkb(const std::string& text, const std::string& docpath, const std::string& password,
                std::string* error) {
    try {
        const std::string path = fsx::resolvePath(docpath);
        doc::Document d = doc::Document::open(path);
        if (!d.checkPassword(password)) throw doc::Error("简况表的保护密码不符，不能更新其版本号。");
        d.unprotect();
        d.setProofing(true, false);
        d.setHeaderText(text, doc::Align::Right);
        d.protect(doc::Protection::ReadOnly, password);
        std::string dir, name;
        getFilePath(path, dir, name);
        const std::string base = getfilenamenoext(path);
        SheetFiles files = sheetfiles(dir, base);
        files.docx = path;
        const doc::Layout layout(d);
        writesheet(d, layout, files, base);
        return true;
    } catch (const std::exception& e) {
        writelog("restampjkb " + docpath + ": " + e.what());
        if (error) *error = e.what();
        return false;
    }
}

} // namespace sheet
