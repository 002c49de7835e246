// The built templates against the section map: every table where the map expects it, every
// cell a section writes present and empty in the template, no cell written by two blocks, and
// every fixed block holding the rows the model allows.
#include "client/flows/sheet/sheetmap.h"
#include "client/flows/sheet/sheetrules.h"
#include "doc/docx.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace sheettest;

namespace {

std::string caption(const doc::Table& t) {
    return t.node().child("w:tblPr").child("w:tblCaption").attribute("w:val").value();
}

doc::Document templ(const std::string& sqlbm, bool joint) {
    return doc::Document::open(std::string(RAVEL_MODELDB) + "/" +
                               sheet::templatetitle(sqlbm, joint) + ".docx");
}

} // namespace

TEST(SheetMap, TemplatesHoldEveryTableInOrder) {
    for (const auto& c : sheet::sheetcategories()) {
        const auto& m = sheet::sheetmap(c);
        for (bool joint : {false, true}) {
            SCOPED_TRACE(c + (joint ? " joint" : " single"));
            const auto d = templ(c, joint);
            const auto& headers = joint ? m.jointheaders : m.headers;
            ASSERT_EQ(d.tableCount(), static_cast<int>(headers.size() + m.tables.size()));
            for (std::size_t i = 0; i < headers.size(); ++i)
                EXPECT_EQ(caption(d.table(static_cast<int>(i) + 1)), headers[i]);
            for (std::size_t i = 0; i < m.tables.size(); ++i)
                EXPECT_EQ(caption(d.table(m.firstdatatable(joint) + static_cast<int>(i))), m.tables[i]);
            for (const auto& b : {"title", "end"}) EXPECT_TRUE(d.hasBookmark(b)) << b;
            for (int k = 1; k <= m.directionslots; ++k)
                for (int i = 1; i <= 4; ++i)
                    EXPECT_TRUE(d.hasBookmark("OLE_LINK_" + std::to_string(k) + "_" + std::to_string(i)));
            // The stamp goes into an empty page header.
            EXPECT_EQ(d.headerText(), "");
        }
    }
    // The first data table of each kind, as the header step expects it.
    EXPECT_EQ(sheet::sheetmap("10").firstdatatable(false), 4);
    EXPECT_EQ(sheet::sheetmap("11").firstdatatable(false), 5);
    EXPECT_EQ(sheet::sheetmap("20").firstdatatable(true), 6);
    EXPECT_EQ(sheet::sheetmap("21").firstdatatable(true), 7);
}

TEST(SheetMap, EveryWrittenCellIsAnEmptyCellOfTheTemplate) {
    for (const auto& c : sheet::sheetcategories()) {
        const auto& m = sheet::sheetmap(c);
        const auto d = templ(c, false);
        std::set<std::tuple<std::string, int, int>> written;
        for (const auto& b : m.blocks) {
            SCOPED_TRACE(c + " " + b.name);
            const int offset = m.tableoffset(b.table);
            ASSERT_GE(offset, 0);
            const doc::Table t = d.table(m.firstdatatable(false) + offset);
            for (int r = b.row; r < b.row + b.rows; ++r) {
                for (int j = 0; j < b.columns; ++j) {
                    const int col = b.column + j * b.step;
                    const doc::Cell cell = t.cell(r, col);
                    ASSERT_TRUE(cell.valid()) << "row " << r << " column " << col;
                    if (!b.prefilled) {
                        EXPECT_EQ(cell.text(), "") << "row " << r << " column " << col;
                    }
                    EXPECT_TRUE(written.insert({b.table, r, col}).second)
                        << "written twice: row " << r << " column " << col;
                }
            }
            if (b.grows) {
                // A growing list's prepared row is the last of the table or is followed by the
                // caption of the next list.
                if (b.row < t.rowCount()) {
                    EXPECT_NE(t.cell(b.row + 1, 1).text(), "");
                }
            }
        }
    }
}

TEST(SheetMap, FixedBlocksHoldTheRowsTheModelAllows) {
    SheetSession s;
    sql::Query& q = s.module.qModel;
    for (const auto& c : sheet::sheetcategories()) {
        const auto& m = sheet::sheetmap(c);
        EXPECT_EQ(m.directionslots, sheet::getdirectionrows(q, c)) << c;
        EXPECT_EQ(m.personrows, sheet::getpersonrows(q, c)) << c;
        for (const auto& b : m.blocks) {
            if (b.grows || b.stacked) continue;
            SCOPED_TRACE(c + " " + b.name);
            if (b.name == "fx.persons") {
                EXPECT_EQ(b.rows, sheet::getfxdtrrows(q, "XM_SH_XSDW_XKFX", c));
            } else if (!b.limittable.empty()) {
                EXPECT_GE(b.rows, sheet::getmaxrows(q, b.limittable, c, b.limitjllb));
            } else if (b.fixed > 0) {
                EXPECT_GE(b.rows, b.fixed);
            }
        }
        // Seeded tables written row by row: the template has a row for every seeded row.
        for (const auto& [table, block] : {std::pair{"XM_SH_XSDW_NLJG", "nljg"},
                                           {"XM_SH_KXYJ_HJQK", "hjqk"},
                                           {"XM_SH_RCPY_XSS", "xss"}}) {
            if (c == "21" && std::string(block) == "xss") continue;
            EXPECT_GE(m.block(block).rows, sheet::getmaxrows(q, table, c)) << c << " " << block;
        }
    }
}
