/*
 * Maps a narrative kind to its file name, template name and button captions, and reads the word
 * limit back from a file name by substring tests. ensurefile() copies the template into place when
 * the file is missing, and count() and refusals() decide whether edited text may be saved. The
 * upgrade functions rewrite existing direction files once, guarded by a document variable, and
 * report failures through the log and the user-interaction port.
 */
#include "client/flows/narrative/narrative.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "ui/port.h"

namespace narrative {

std::string filename(Kind kind, const std::string& tablepre, const std::string& fxnm) {
    switch (kind) {
    case Kind::Discipline: return tablepre + "xkjj.docx";
    case Kind::Direction: return tablepre + fxnm + "_xkfxjj.docx";
    case Kind::Undergraduate: return tablepre + "bkpyjj.docx";
    }
    return {};
}

std::string templatename(Kind kind) {
    switch (kind) {
    case Kind::Discipline: return "xkjj.docx";
    case Kind::Direction: return "xkfxjj.docx";
    case Kind::Undergraduate: return "bkpyjj.docx";
    }
    return {};
}

Kind kindof(const std::string& name) {
    const std::string u = text::upper(name);
    if (u.find("XKFXJJ") != std::string::npos) return Kind::Direction;
    if (u.find("BKPYJJ") != std::string::npos) return Kind::Undergraduate;
    if (u.find("XKJJ") != std::string::npos) return Kind::Discipline;
    return Kind::Undergraduate;
}

int wordlimit(const std::string& name) {
    const std::string u = text::upper(name);
    // Each later test overrides an earlier one: a name ending in XKFXJJ.DOCX matches only that
    // test and gets 800, one ending in XKJJ.DOCX gets 1000, and a name with none of the three gets
    // 600.
    int limit = 600;
    if (u.find("XKJJ") != std::string::npos) limit = 1000;
    if (u.find("XKFXJJ") != std::string::npos) limit = 800;
    if (u.find("BKPYJJ") != std::string::npos) limit = 600;
    return limit;
}

std::string buttoncaption(Kind kind) {
    switch (kind) {
    case Kind::Discipline: return "填写学科简介";
    case Kind::Direction: return "填写学科方向简介";
    case Kind::Undergraduate: return "填写本科特点";
    }
    return {};
}

std::string savecaption(Kind kind) {
    switch (kind) {
    case Kind::Discipline: return "保存学科简介";
    case Kind::Direction: return "保存学科方向简介";
    case Kind::Undergraduate: return "保存本科特点";
    }
    return {};
}

bool ensurefile(Kind kind, const std::string& dir, const std::string& name,
                const std::string& modeldir) {
    const std::string path = fsx::join(dir, name);
    if (fsx::isRegularFile(path)) return true;
    const std::string tmpl = fsx::join(modeldir, templatename(kind));
    // The directory is created before the copy, so a first narrative can be placed in a directory
    // that does not exist yet.
    fsx::makeDirs(dir);
    if (!fsx::isRegularFile(tmpl) || !fsx::copyFile(tmpl, path)) {
        writelog("复制简介模板失败：" + tmpl + " -> " + path);
        return false;
    }
    return true;
}

Counts count(const doc::Document& document) {
    Counts c;
    try {
        c.pages = doc::Layout(document).pageCount();
        c.words = document.wordCount();
    } catch (const doc::Error& e) {
        // Resetting drops a page count taken before the word count failed, so an error always
        // comes with zero counts.
        c = Counts{};
        c.error = e.what();
    }
    return c;
}

std::vector<std::string> refusals(const Counts& counts, int limit) {
    // A layout error is the only refusal shown, since the counts beside it are zero.
    if (!counts.error.empty()) return {counts.error};
    std::vector<std::string> out;
    // Example: a limit of 800 accepts up to 830 words and refuses 831.
    if (counts.words > limit + kWordTolerance)
        out.push_back("超出了字数的限制，请把字数限制在" + std::to_string(limit) + "字以内！");
    if (counts.pages > 1) out.push_back("请把内容限制在一页范围内！");
    return out;
}

std::string writeerror(const std::string& reason) {
    return "写入Word文件时出现异常，原因如下：\r\n\r\n" + reason;
}

std::string openerror(const std::string& reason) {
    return "打开Word文件时出现异常，原因如下：\r\n\r\n" + reason;
}

UpgradeResult upgradedirectiondoc(const std::string& path, const std::string& password,
                                  std::string* error) {
    const std::string file = fsx::resolvePath(path);
    if (!fsx::isRegularFile(file)) return UpgradeResult::Untouched;
    // The in-use test comes before opening, so a file in use is reported as InUse rather than as a
    // failure.
    if (fileinuse(file)) return UpgradeResult::InUse;
    try {
        auto d = doc::Document::open(file);
        // The marker makes the upgrade run once: a marked file returns before anything is changed.
        if (d.variable(kDirectionLayoutVariable)) return UpgradeResult::Untouched;
        auto t = d.table(1);
        if (!t.valid() || t.rowCount() < 2) return UpgradeResult::Untouched;
        // Protection is lifted before the row is removed, then set again with the password and the
        // marker added before saving.
        d.unprotect();
        t.deleteRow(1);
        d.protect(doc::Protection::Forms, password);
        d.setVariable(kDirectionLayoutVariable, "1");
        d.save(file);
        return UpgradeResult::Upgraded;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return UpgradeResult::Failed;
    }
}

void upgradedirectionfile(const std::string& path, const std::string& password) {
    std::string why;
    // Only Failed is reported; Untouched and InUse pass silently.
    if (upgradedirectiondoc(path, password, &why) == UpgradeResult::Failed) {
        writelog("学科方向简介升级失败：" + path + "：" + why);
        ui::port().error(writeerror(why));
    }
}

void upgradedirectiondocs(const std::string& dir, const std::string& tablepre,
                          const std::vector<std::string>& fxnms, const std::string& password) {
    // A failing file is reported, and the loop goes on with the next number.
    for (const auto& fxnm : fxnms)
        upgradedirectionfile(fsx::join(dir, filename(Kind::Direction, tablepre, fxnm)), password);
}

} // namespace narrative
