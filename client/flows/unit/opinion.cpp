/*
 * Keeps one application's review opinion in the unit's XM_SH_SHYJ table, keyed by the five columns
 * that form::bindkey binds. FormCreate or load reads the row into both stored_ and text_; setText
 * changes only text_; btnSaveClick writes text_ back with an update. A row inserted by FormCreate
 * counts as a change until a save succeeds. Only a save that wrote a changed opinion records the
 * unit change and deletes the sheet files and the local version number. Failures in that cleanup
 * are gathered into one warning and do not undo the save.
 */
#include "client/flows/unit/opinion.h"

#include "client/flows/form/apptables.h"
#include "client/flows/sheet/sheetrules.h"
#include "common/log.h"
#include "common/strings.h"
#include "common/unitchanges.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/port.h"


namespace unit {

// An empty string counts as blank, and so does text made only of the six ASCII white-space
// characters tested here.
bool blankopinion(const std::string& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

OpinionFlow::OpinionFlow(const UnitContext& unit, const UnitRow& row)
    : unit_(unit), ctx_(rowcontext(unit, row)) {}

void OpinionFlow::setText(const std::string& text) { text_ = text; }

// A freshly inserted row is a change even when the typed text still equals the stored one, so the
// first save after creation always runs the cleanup.
bool OpinionFlow::changed() const { return created_ || text_ != stored_; }

// Overwrites text_ with the stored value, so any unsaved typing is dropped. When no row exists,
// stored_ becomes empty. Read errors are thrown to the caller, which is why load and FormCreate
// catch them.
bool OpinionFlow::readrow(bool& found) {
    sql::Query q(ctx_.work, "qspyj");
    q.setSql("select * from " + ctx_.login.dwtablepre +
             "XM_SH_SHYJ where xmbh=:xmbh and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm and "
             "xxdm=:xxdm");
    form::bindkey(q, ctx_.key);
    q.open();
    found = !q.isEmpty();
    stored_ = found ? q.fieldByName("dwshyj").asString() : std::string();
    text_ = stored_;
    return true;
}

bool OpinionFlow::load() {
    try {
        bool found = false;
        return readrow(found);
    } catch (const std::exception& e) {
        writelog("Tfrmspyj load: " + std::string(e.what()));
        ui::port().error("审核意见不能读取：" + std::string(e.what()));
        return false;
    }
}

// After the insert the row is read again, so stored_ holds whatever dwshyj the new row actually
// has.
bool OpinionFlow::FormCreate() {
    try {
        bool found = false;
        readrow(found);
        if (!found) {
            sql::Params p;
            form::bindkey(p, ctx_.key);
            ctx_.work->execute("insert into " + ctx_.login.dwtablepre +
                                   "XM_SH_SHYJ (xmbh,xxdm,yjxkm,ejxkm,sqlbm) values "
                                   "(:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm)",
                               p);
            created_ = true;
            readrow(found);
        }
        return true;
    } catch (const std::exception& e) {
        writelog("Tfrmspyj FormCreate: " + std::string(e.what()));
        ui::port().error("审核意见不能读取：" + std::string(e.what()));
        return false;
    }
}

bool OpinionFlow::btnSaveClick() {
    if (blankopinion(text_)) {
        ui::port().inform(kOpinionEmpty);
        return false;
    }
    // Taken before the write, because a successful write resets stored_ and created_, and
    // changed() would then be false.
    const bool wasChanged = changed();
    try {
        sql::Params p;
        form::bindkey(p, ctx_.key);
        p.set("dwshyj", sql::Value{text_});
        const int n = ctx_.work->execute("update " + ctx_.login.dwtablepre +
                                             "XM_SH_SHYJ set dwshyj=:dwshyj where " + form::keywhere(),
                                         p);
        // An update that touches no row means the opinion row is gone; it is reported like any
        // database error.
        if (n < 1) throw std::runtime_error("审核意见记录不存在");
    } catch (const std::exception& e) {
        writelog("Tfrmspyj btnSaveClick: " + std::string(e.what()));
        ui::port().error("审核意见保存失败：" + std::string(e.what()));
        return false;
    }
    stored_ = text_;
    created_ = false;
    // An unchanged opinion leaves the sheet files and version number as they are.
    if (!wasChanged) return true;

    // The opinion is written: what was made from the old one is out of date now.
    std::vector<std::string> problems;
    {
        sql::Query changes(ctx_.model, "qdwxg");
        if (!recordunitchange(changes, ctx_.key.xmbh, ctx_.app))
            problems.push_back("修改记录不能写入");
    }
    const sheet::SheetFiles files = sheet::sheetfiles(
        ctx_.narrativedir,
        sheet::sheetbase(ctx_.key.xmbh, ctx_.key.xxdm, ctx_.key.yjxkm, ctx_.key.ejxkm, ctx_.key.sqlbm));
    // A file that does not exist is not a problem; only a failed delete of an existing file is
    // listed.
    for (const std::string& f : {files.docx, files.html, files.pdf})
        if (fsx::exists(f) && !fsx::removeFile(fsx::resolvePath(f)))
            problems.push_back("简况表文件“" + f + "”不能删除");
    std::string error;
    if (!delbbh(unit_, &error))
        problems.push_back("本机版本号不能删除：" + error);
    // The opinion is already saved, so the flow still returns true; the user is only told which
    // cleanup steps need a new save.
    if (!problems.empty()) {
        std::string text = "审核意见已保存，但以下清理未能完成，请关闭打开这些文件的程序后重新保存：";
        for (const auto& s : problems) text += "\r" + s;
        ui::port().warn(text);
    }
    return true;
}

} // namespace unit
