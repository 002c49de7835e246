/*
 * Builds, once per category, the SheetMap the generator writes by. build() lists the data tables
 * in template order, then pushes one Block per cell range. Small helpers each set one field of a
 * Block and return it by value, so they nest, as in growing(limited(cells(...))). sheetmap() keeps
 * the four built maps in a function-local static and hands out references to them; block() and
 * tableoffset() search a map linearly by name. The second-level categories "11" and "21" differ
 * from the others in direction slots, header tables, column counts and several row positions.
 */
#include "client/flows/sheet/sheetmap.h"

#include <map>
#include <stdexcept>

namespace sheet {

namespace {

// Starts a Block at a 1-based first cell. It writes one cell in one prepared row unless told
// otherwise; step stays 1 and the block neither grows nor stacks.
Block cells(std::string name, std::string table, int row, int column, int columns = 1,
            int rows = 1) {
    Block b;
    b.name = std::move(name);
    b.table = std::move(table);
    b.row = row;
    b.column = column;
    b.columns = columns;
    b.rows = rows;
    return b;
}

// Sets the rule lookup for the row limit. An empty jllb leaves the limit as the sum over every
// record kind of that rule table.
Block limited(Block b, std::string table, std::string jllb = {}) {
    b.limittable = std::move(table);
    b.limitjllb = std::move(jllb);
    return b;
}

// Caps the rows without a rule lookup; it only takes effect when no limittable is set.
Block fixed(Block b, int n) {
    b.fixed = n;
    return b;
}

Block stacked(Block b) {
    b.stacked = true;
    return b;
}

Block growing(Block b) {
    b.grows = true;
    return b;
}

SheetMap build(const std::string& c) {
    // Second-level categories get 4 direction slots instead of 6, an extra "second" header table
    // and 6-column degree-point blocks.
    const bool second = c == "11" || c == "21"; // second-level categories
    SheetMap m;
    m.sqlbm = c;
    m.directionslots = second ? 4 : 6;
    m.personrows = 4;
    m.headers = {"unit", "category", "first"};
    m.jointheaders = {"lead", "partners", "category", "first"};
    if (second) {
        m.headers.push_back("second");
        m.jointheaders.push_back("second");
    }
    // "applicant" is appended after "second", so firstdatatable(true) is 7 for "11" and 6 for
    // "10".
    m.jointheaders.push_back("applicant");

    // This order must match the template's tables, because tableoffset() returns positions in it.
    // For "10" that is 3 + 6 × 4 direction tables + 5 + 4 = 36 tables; for "21" it is 3 + 16 + 4 +
    // 4 = 27.
    m.tables = {"jbqk", "xkjj", "xsdw"};
    for (int k = 1; k <= m.directionslots; ++k)
        for (const char* t : {".jj", ".dtr", ".lw", ".xm"})
            m.tables.push_back("fx" + std::to_string(k) + t);
    if (c == "21") {
        for (const char* t : {"zzzl", "hj", "bkspy", "jxcg"}) m.tables.push_back(t);
    } else {
        for (const char* t : {"zzzl", "hj", "xss", "kc", "xsdbcg"}) m.tables.push_back(t);
        if (c == "20") m.tables.push_back("bkspy");
    }
    for (const char* t : {"xsjl", "gztj", "tszl", "shyj"}) m.tables.push_back(t);

    auto& b = m.blocks;
    // Ⅰ degree points: the name and approval month (with the four leaders in the second-level
    // categories) from column 2.
    const int xwdcols = second ? 6 : 2;
    // The prepared rows differ by category. In "10", ejbs fills rows 3–6, yjss row 7 and ejss rows
    // 8–11; in "11" they fill rows 3–5, 6 and 7–10. "20" limits ejbs by rule rather than by a
    // fixed count.
    if (c == "10") {
        b.push_back(fixed(cells("xwd.ejbs", "jbqk", 3, 2, xwdcols, 4), 4));
        b.push_back(fixed(cells("xwd.yjss", "jbqk", 7, 2, xwdcols, 1), 1));
        b.push_back(fixed(cells("xwd.ejss", "jbqk", 8, 2, xwdcols, 4), 4));
    } else if (c == "11") {
        b.push_back(fixed(cells("xwd.ejbs", "jbqk", 3, 2, xwdcols, 3), 3));
        b.push_back(fixed(cells("xwd.yjss", "jbqk", 6, 2, xwdcols, 1), 1));
        b.push_back(fixed(cells("xwd.ejss", "jbqk", 7, 2, xwdcols, 4), 4));
    } else if (c == "20") {
        b.push_back(limited(cells("xwd.ejbs", "jbqk", 3, 2, xwdcols, 3), "XM_SH_JBQK_XWD", "博士点"));
        b.push_back(fixed(cells("xwd.ejss", "jbqk", 6, 2, xwdcols, 6), 6));
    } else {
        b.push_back(fixed(cells("xwd.ejbs", "jbqk", 3, 2, xwdcols, 3), 3));
        b.push_back(fixed(cells("xwd.ejss", "jbqk", 6, 2, xwdcols, 6), 6));
    }
    // Ⅰ key disciplines and laboratories.
    b.push_back(limited(cells("zdxk.gj", "jbqk", c == "11" ? 15 : 14, 2, 3, 3), "XM_SH_JBQK_ZDXK",
                        "国家级"));
    // The "11" template sits one row lower here, and the "21" template sits one row higher for
    // zdsys.
    b.push_back(limited(cells("zdxk.sb", "jbqk", c == "11" ? 18 : 17, 2, 3, 5), "XM_SH_JBQK_ZDXK",
                        "省部级"));
    b.push_back(limited(cells("zdsys", "jbqk", c == "21" ? 22 : 23, 1, 3, 5), "XM_SH_JBQK_ZDSYS"));
    // Ⅱ discipline introduction.
    b.push_back(cells("xkjj", "xkjj", 2, 1));
    // Ⅲ staff: the professors', associate professors' and lecturers' rows; degrees beside them.
    b.push_back(cells("nljg", "xsdw", 3, 2, 6, 3));
    b.push_back(cells("xwjg", "xsdw", 3, 8, 2, 1));
    // Ⅲ directions: the name in column 1 of a direction's first row, its persons beside it.
    const int directionrows = m.directionslots * m.personrows;
    b.push_back(cells("fx.names", "xsdw", 9, 1, 1, directionrows));
    b.push_back(limited(cells("fx.persons", "xsdw", 9, 2, second ? 7 : 8, directionrows),
                        "XM_SH_XKFX_FXDTR", "XM_SH_XSDW_XKFX"));
    // Ⅳ one block of four tables per direction.
    for (int k = 1; k <= m.directionslots; ++k) {
        // The table names built here ("fx1.jj", "fx1.dtr" …) are the ones pushed into m.tables
        // above.
        const std::string fx = "fx" + std::to_string(k);
        Block name = cells(fx + ".jj.name", fx + ".jj", 1, 1);
        // The template's caption in this cell is replaced by the direction's name.
        name.prefilled = true;
        b.push_back(name);
        b.push_back(cells(fx + ".jj.text", fx + ".jj", 3, 1));
        Block info = cells(fx + ".dtr.info", fx + ".dtr", 2, 2, 4);
        // With step 2, four cells from column 2 land in columns 2, 4, 6 and 8, skipping the
        // captions between them.
        info.step = 2;
        b.push_back(info);
        b.push_back(cells(fx + ".dtr.xlms", fx + ".dtr", 3, 2));
        b.push_back(cells(fx + ".dtr.gzdw", fx + ".dtr", 4, 2));
        b.push_back(limited(cells(fx + ".dtr.cg", fx + ".dtr", 6, 2, 4, 5), "XM_SH_XKFX_DTRCG",
                            "XM_SH_XKFX_FXDTR"));
        b.push_back(limited(cells(fx + ".dtr.kyxm", fx + ".dtr", 12, 2, 5, 5),
                            "XM_SH_XKFX_DTRKYXM", "XM_SH_XKFX_FXDTR"));
        b.push_back(limited(cells(fx + ".dtr.xs", fx + ".dtr", 17, 3, 4, 5), "XM_SH_XKFX_DTRXS",
                            "XM_SH_XKFX_FXDTR"));
        // Every course record goes into this one row of cells, one paragraph per record.
        b.push_back(stacked(limited(cells(fx + ".dtr.kc", fx + ".dtr", 23, 2, 4, 1),
                                    "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_FXDTR")));
        // Papers and projects start from one prepared row at row 3, and rows are inserted below it
        // for each further record.
        b.push_back(growing(limited(cells(fx + ".lw", fx + ".lw", 3, 1, 5), "XM_SH_XKFX_FBLW",
                                    "XM_SH_XSDW_XKFX")));
        b.push_back(growing(limited(cells(fx + ".xm", fx + ".xm", 3, 1, 6), "XM_SH_XKFX_KYXM",
                                    "XM_SH_XSDW_XKFX")));
    }
    // Ⅴ research.
    b.push_back(growing(limited(cells("zzzl", "zzzl", 3, 1, 5), "XM_SH_KXYJ_ZZZL")));
    // Awards take a fixed 6 × 4 block from row 3, column 2. The award list then grows from row 9.
    b.push_back(cells("hjqk", "hj", 3, 2, 6, 4));
    b.push_back(growing(limited(cells("hjqd", "hj", 9, 1, 4), "XM_SH_KXYJ_HJQD")));
    // Ⅵ training.
    if (c != "21") {
        // The "11" template starts these cells one column further left than "10" and "20".
        b.push_back(cells("xss", "xss", 3, c == "11" ? 2 : 3, 6, 4));
        b.push_back(growing(limited(cells("jxcg", "xss", 9, 1, 4), "XM_SH_RCPY_JXCG")));
        b.push_back(growing(limited(cells("zykc", "kc", 4, 1, 6), "XM_SH_RCPY_ZYKC")));
        b.push_back(growing(limited(cells("xsdbcg", "xsdbcg", 3, 1, 5), "XM_SH_RCPY_XSDBCG")));
    }
    if (c == "20" || c == "21") {
        // Only the master's categories have the undergraduate section: 10 prepared rows of 7
        // cells, with its narrative in row 15.
        b.push_back(limited(cells("bkspy", "bkspy", 4, 1, 7, 10), "XM_SH_RCPY_BKSPY"));
        b.push_back(cells("bkpyjj", "bkspy", 15, 1));
    }
    if (c == "21") {
        b.push_back(growing(limited(cells("jxcg", "jxcg", 3, 1, 4), "XM_SH_RCPY_JXCG")));
        // Four rows below the last award (the first course row when no more than one award).
        b.push_back(growing(limited(cells("zykc", "jxcg", 7, 1, 6), "XM_SH_RCPY_ZYKC")));
    }
    // Ⅶ exchange: three lists, each starting two rows (caption, heading) below the last.
    b.push_back(growing(limited(cells("xshy", "xsjl", 4, 1, 4), "XM_SH_XSJL_XSHY")));
    b.push_back(growing(limited(cells("jxbg", "xsjl", 7, 1, 4), "XM_SH_XSJL_JXBG")));
    b.push_back(growing(limited(cells("jlxm", "xsjl", 10, 1, 3), "XM_SH_XSJL_JLXM")));
    // Ⅷ working conditions and library.
    b.push_back(cells("zysys", "gztj", 3, 3, 3, 1));
    b.push_back(growing(limited(cells("yqsb", "gztj", 4, 1, 5), "XM_SH_GZTJ_YQSB")));
    // Both library rows write five cells at columns 2, 4, 6, 8 and 10.
    Block library1 = cells("tszl.1", "tszl", 2, 2, 5);
    library1.step = 2;
    Block library2 = cells("tszl.2", "tszl", 3, 2, 5);
    library2.step = 2;
    b.push_back(library1);
    b.push_back(library2);
    // Every record of each of these two lists goes into one cell of its table.
    b.push_back(stacked(cells("dgts", "tszl", 5, 1)));
    b.push_back(stacked(cells("dgdz", "tszl", 7, 1)));
    // The unit's opinion.
    b.push_back(cells("shyj", "shyj", 2, 1));
    return m;
}

} // namespace

// The first block with that name wins.
const Block& SheetMap::block(std::string_view name) const {
    for (const auto& b : blocks)
        if (b.name == name) return b;
    // An unknown name throws rather than returning a default, so a misspelled block name fails at
    // once.
    throw std::out_of_range("no sheet block " + std::string(name));
}

int SheetMap::tableoffset(std::string_view table) const {
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i] == table) return static_cast<int>(i);
    return -1;
}

// The data tables follow the header tables, and the index is 1-based. For example, "10" single has
// 3 headers, which gives 4.
int SheetMap::firstdatatable(bool joint) const {
    return static_cast<int>((joint ? jointheaders : headers).size()) + 1;
}

const SheetMap& sheetmap(std::string_view sqlbm) {
    // The four maps are built on the first call, and later calls reuse them.
    static const std::map<std::string, SheetMap, std::less<>> maps = {
        {"10", build("10")}, {"11", build("11")}, {"20", build("20")}, {"21", build("21")}};
    auto it = maps.find(sqlbm);
    // Only the four listed categories have a map; any other string throws.
    if (it == maps.end()) throw std::out_of_range("no summary sheet for category " + std::string(sqlbm));
    return it->second;
}

} // namespace sheet
