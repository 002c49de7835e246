/*
 * Reads the findings in temp_check into rows, maps them onto five grid columns, colours and counts
 * them by level, and saves them as an xlsx workbook in which every cell is text. Saving goes from
 * savecheckresultsto through checkresultcell for each column to gridtoexcel. gridtoexcel writes a
 * hidden temporary file beside the target, fsyncs it and renames it over the target. On any
 * failure it removes the temporary file and shows the workbook error message. The column table is
 * a function-local static, built once and returned by reference to every caller.
 */
#include "client/flows/check/checkresult.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/port.h"

#include <xlsxwriter.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

namespace check {

std::vector<CheckResultRow> readcheckresults(sql::Database& work) {
    sql::Query q(&work, "qResult");
    q.setSql("select * from temp_check ");
    q.open();
    // A column missing from temp_check reads as an empty string or as 0 instead of throwing, so a
    // narrower table still loads.
    auto text = [&](const char* name) {
        sql::Field* f = q.findField(name);
        return f ? f->asString() : std::string();
    };
    auto number = [&](const char* name) {
        sql::Field* f = q.findField(name);
        return f ? f->asInteger() : 0LL;
    };
    std::vector<CheckResultRow> out;
    for (q.first(); !q.eof(); q.next()) {
        CheckResultRow r;
        r.xh = number("xh");
        r.sftg = text("sftg");
        r.cwlx = text("cwlx");
        r.jcxm = text("jcxm");
        r.yjxkm = text("yjxkm");
        r.ejxkm = text("ejxkm");
        r.sqlbm = text("sqlbm");
        r.sqlb = text("sqlb");
        // The location is built from five columns (wzbm, wzzd, wzfxnm, wzdtrnm, wzjlxh); any of
        // the three numbers defaults to 0 when its column is absent.
        r.where = Location(text("wzbm"), text("wzzd"), number("wzfxnm"), number("wzdtrnm"),
                           number("wzjlxh"));
        out.push_back(std::move(r));
    }
    return out;
}

const std::vector<CheckResultColumn>& checkresultcolumns() {
    // Field names are in mixed case ("XH", "CWLX"); checkresultcell lowercases them before
    // matching, so they still resolve.
    static const std::vector<CheckResultColumn> columns = {
        {"序号", "XH", 47},
        {"学科码", "yjxkm", 100},
        {"申报授权类别", "sqlb", 108},
        {"检查结果类型", "CWLX", 87},
        {"检查结果描述", "jcxm", 663},
    };
    return columns;
}

std::string checkresultcell(const CheckResultRow& row, const std::string& field) {
    // Matching works on a lowercased copy: "CWLX" becomes "cwlx" and returns row.cwlx. A field
    // that is not listed, such as "wzbm", yields an empty string.
    std::string f = field;
    for (char& c : f)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f == "xh") return std::to_string(row.xh);
    if (f == "yjxkm") return row.yjxkm;
    if (f == "ejxkm") return row.ejxkm;
    if (f == "sqlbm") return row.sqlbm;
    if (f == "sqlb") return row.sqlb;
    if (f == "cwlx") return row.cwlx;
    if (f == "sftg") return row.sftg;
    if (f == "jcxm") return row.jcxm;
    return {};
}

Rgb checkresultcolour(const std::string& cwlx) {
    // The comparison is exact; any other value, including an empty one, falls through to black.
    if (cwlx == kWarningCwlx) return {0, 128, 128};
    if (cwlx == kErrorCwlx) return {255, 0, 0};
    return {0, 0, 0};
}

// Other levels are ignored. For example, two error rows and one warning row give kErrorCwlx + " 2
// 项，" + kWarningCwlx + " 1 项".
std::string checkresultcounts(const std::vector<CheckResultRow>& rows) {
    std::size_t errors = 0, warnings = 0;
    for (const auto& r : rows) {
        if (r.cwlx == kErrorCwlx) ++errors;
        if (r.cwlx == kWarningCwlx) ++warnings;
    }
    return std::string(kErrorCwlx) + " " + std::to_string(errors) + " 项，" + kWarningCwlx + " " +
           std::to_string(warnings) + " 项";
}

std::string checkresultlabel(const std::string& yjxkm, const std::string& yjxkmc) {
    return "当前检查的学科代码:" + yjxkm + ";学科名称:" + yjxkmc;
}

namespace {

// Writes the workbook to `path` (which is replaced); false on any failure.
bool writeWorkbook(const std::vector<std::string>& captions,
                   const std::vector<std::vector<std::string>>& rows, const std::string& path) {
    // libxlsxwriter builds the workbook in memory and writes the file only in workbook_close,
    // which is when the temporary file is overwritten.
    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) return false;
    bool ok = true;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* asText = workbook_add_format(wb);
    // Once ok is false, every write loop is skipped, but workbook_close below still runs so the
    // workbook is freed.
    if (!ws || !asText) ok = false;
    if (asText) format_set_num_format(asText, "@");
    // Captions beyond LXW_COL_MAX are dropped, and the loop stops at the first write that fails.
    for (std::size_t c = 0; ok && c < captions.size() && c < LXW_COL_MAX; ++c)
        ok = worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), captions[c].c_str(),
                                    asText) == LXW_NO_ERROR;
    // Data row r goes to sheet row r + 1, below the header; rows that would reach LXW_ROW_MAX are
    // dropped.
    for (std::size_t r = 0; ok && r < rows.size() && r + 1 < LXW_ROW_MAX; ++r)
        for (std::size_t c = 0; ok && c < rows[r].size() && c < LXW_COL_MAX; ++c)
            ok = worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1),
                                        static_cast<lxw_col_t>(c), rows[r][c].c_str(),
                                        asText) == LXW_NO_ERROR;
    if (workbook_close(wb) != LXW_NO_ERROR) ok = false;
    return ok;
}

// The file is opened read-only just to fsync it, so its contents are on disk before the rename
// makes them visible under the target's name.
bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool gridtoexcel(const std::vector<std::string>& captions,
                 const std::vector<std::vector<std::string>>& rows, const std::string& path) {
    namespace fs = std::filesystem;
    bool ok = false;
    std::string tmp;
    try {
        fs::path target(path);
        // A bare file name such as "错误信息.xlsx" has no parent, so the temporary file goes in the
        // current directory.
        fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // Reserve a name beside the target, so the rename stays within one file system.
        std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
        // mkstemp replaces the trailing XXXXXX in place, which is why the pattern string is passed
        // as mutable data and then holds the real name.
        int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            // mkstemp makes the file private; a saved workbook gets the usual permissions.
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
            ::close(fd);
            // tmp is set only once the file exists, so the cleanup below unlinks only a file this
            // call created.
            tmp = pattern;
            // Short-circuit order matters: the rename runs only after a complete write and a
            // successful sync, so the target is never replaced by a partial workbook.
            ok = writeWorkbook(captions, rows, tmp) && syncFile(tmp) &&
                 ::rename(tmp.c_str(), path.c_str()) == 0;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        // Every failure, including a thrown exception, ends in the same single message.
        ui::port().error(kExcelFailedMessage);
    }
    return ok;
}

bool savecheckresultsto(const std::vector<CheckResultRow>& rows, const std::string& targetIn) {
    // The path is resolved first, so the in-use test and the write both see the same file.
    const std::string target = fsx::resolvePath(targetIn);
    if (fileinuse(target)) {
        ui::port().warn(kFileInUseMessage);
        return false;
    }
    std::vector<std::string> captions;
    for (const auto& c : checkresultcolumns())
        captions.push_back(c.caption);
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const auto& r : rows) {
        std::vector<std::string> line;
        for (const auto& c : checkresultcolumns())
            line.push_back(checkresultcell(r, c.field));
        cells.push_back(std::move(line));
    }
    // gridtoexcel has already shown its error, so no second message is needed here.
    if (!gridtoexcel(captions, cells, target)) return false;
    ui::port().inform("错误信息保存成功，保存位置及名称为" + target + "!");
    return true;
}

} // namespace check
