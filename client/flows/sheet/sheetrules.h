#pragma once
// The summary sheet's rules that need no document: the templates and file names of an
// application's sheet, the filter and table prefix of its section queries, the row limits of
// the rule table, the code-to-name translation of written values, the stamp in the page
// header, the joint partners of the header tables and the unit's change log. QtCore only.
#include "common/session.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql {
class Query;
}

namespace sheet {

// ---- templates and files --------------------------------------------------------------------

// "一级学科博士点简况表" (10), "二级学科博士点简况表" (11), "一级学科硕士点简况表" (20),
// "二级学科硕士点简况表" (21), followed by "_联合" for a joint application; "" for any other
// category.
std::string templatetitle(std::string_view sqlbm, bool joint);
// Every category with a sheet, in the order 10, 11, 20, 21.
const std::vector<std::string>& sheetcategories();
// The discipline code that names an application: yjxkm for 10 and 20, ejxkm for 11 and 21.
std::string sheetxkm(std::string_view sqlbm, const std::string& yjxkm, const std::string& ejxkm);
// xmbh_xxdm_xkm_sqlbm: the name of the sheet's files and, followed by "_", the stem of the
// application's narrative files.
std::string sheetbase(const std::string& xmbh, const std::string& xxdm, const std::string& yjxkm,
                      const std::string& ejxkm, const std::string& sqlbm);
// The three files of one sheet in `docdir`: base + ".docx", ".HTM" and ".pdf".
struct SheetFiles {
    std::string docx, html, pdf;
};
SheetFiles sheetfiles(const std::string& docdir, const std::string& base);

// "(b1.xmbh='…' and b1.yjxkm='…' and b1.ejxkm='…' and b1.sqlbm='…' and b1.xxdm='…')", every
// value written through sql::quote.
std::string sectionfilter(const std::string& xmbh, const std::string& yjxkm,
                          const std::string& ejxkm, const std::string& sqlbm,
                          const std::string& xxdm);

// ---- rule-table lookups ---------------------------------------------------------------------

// The row limit of a sheet block: sum(zdjls) of xm_sh_xt_shjls for the table (upper-cased) and
// category, restricted to jllb when it is not blank. A sum over no rules is 0; 50 when the
// statement fails. `model` is a query on modeldb, closed and reused.
int getmaxrows(sql::Query& model, std::string_view table, std::string_view sqlbm,
               std::string_view jllb = {});
// Rows of the directions-and-leaders block: zdjls of the table (6 when missing or failing)
// times zdjls of XM_SH_XKFX_FXDTR grouped by that table (4 when missing or failing).
int getfxdtrrows(sql::Query& model, std::string_view table, std::string_view sqlbm);
// The directions a sheet shows (zdjls of XM_SH_XSDW_XKFX, 6 when missing) and the persons of
// one direction (zdjls of XM_SH_XKFX_FXDTR by XM_SH_XSDW_XKFX, 4 when missing).
int getdirectionrows(sql::Query& model, std::string_view sqlbm);
int getpersonrows(sql::Query& model, std::string_view sqlbm);

// ---- written values -------------------------------------------------------------------------

// The text written for a value of column `field`: a code column of exportcodemap (XMLYM,
// ZJCWM, ZYJSZWM) gives the code's name from DM_BZJCDM (the value itself when the code is not
// found or the lookup fails); xkzymc and mc give the text after the first "-" (the whole value
// without one); anything else is written unchanged. `model` is a query on modeldb.
std::string codetoname(sql::Query& model, std::string_view field, const std::string& value);

// ---- the stamp --------------------------------------------------------------------------------

// "打印时间：yyyy年MM月dd日 hh:mm:ss （草稿）"
std::string drafttext(const QDateTime& now);
// "版本号：SH" + the number with at least five digits ("版本号：SH00007" for 7).
std::string versiontext(long long bbh);
// The version number of the unit: bbh of the first row of xmbh_dwdm_xm_gg_bbh for the
// project and unit on `down` (a query on downloaddb). Nothing when the table cannot be read,
// has no row, or its bbh is blank or no number.
std::optional<long long> unitversion(sql::Query& down, const std::string& xmbh,
                                     const std::string& dwdm);
// The stamp of the page header of an application's sheet: none when the discipline category
// (xkmlm) of yjxkm is "11"; the draft time for a discipline user; the version label for a
// unit user whose version table holds a number; the draft time otherwise. `model` and `down`
// are queries on modeldb and downloaddb.
std::string jkbheadertext(sql::Query& model, sql::Query& down, const TLoginSession& session,
                          const TCurrentApplication& app, const QDateTime& now);

// ---- header tables ----------------------------------------------------------------------------

// Cover title typed at the bookmark "title": "自行审核博士学位授权" / "自行审核硕士学位授权" for a
// self-reviewing unit, "申报博士学位授权" / "申报硕士学位授权" otherwise, for categories 10 / 20;
// "" for 11 and 21.
std::string covertitle(std::string_view sqlbm, bool selfreviewing);

// The units of a joint application: the partner list (items "code-name" separated by ",")
// with the login unit added, sorted. The first unit whose code is a university code leads
// (the first of the list when none is); the others, one per line.
struct JointUnits {
    std::string leadcode, leadname;
    std::vector<std::string> others; // "code-name"
};
JointUnits jointunits(const std::string& lhxx, const std::string& loginxxdm,
                      const std::string& loginxxmc);

} // namespace sheet
