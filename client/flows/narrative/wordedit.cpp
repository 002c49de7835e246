/*
 * WordEditSession opens a narrative, copies its editable region into a QTextDocument for the
 * editor, and on save builds a copy with that text laid back in, checks the copy against the
 * limits and writes it. InPlaceEdit wraps one session for editing inside a page's box: begin()
 * opens a fresh session, and finish() saves through it, ending the edit only when the save was
 * neither refused nor failed.
 */
#include "client/flows/narrative/wordedit.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "ui/port.h"

namespace narrative {

WordEditSession::WordEditSession(std::string path)
    : path_(std::move(path)), limit_(wordlimit(path_)) {}

bool WordEditSession::open() {
    const std::string file = fsx::resolvePath(path_);
    if (!fsx::isRegularFile(file)) return false;
    try {
        document_ = std::make_unique<doc::Document>(doc::Document::open(file));
        document_->regionToTextDocument(document_->editableRegion(), text_);
        // The flag is cleared after filling, so modified() counts only the user's edits.
        text_.setModified(false);
        return true;
    } catch (const std::exception& e) {
        document_.reset();
        writelog("打开简介失败：" + file + "：" + e.what());
        ui::port().error(openerror(e.what()));
        return false;
    }
}

doc::Document WordEditSession::current() const {
    // Works on a copy, so the loaded document stays as it was on disk until a save succeeds.
    doc::Document d = *document_;
    d.textDocumentToRegion(text_, d.editableRegion());
    return d;
}

Counts WordEditSession::counts() const {
    if (!document_) return {};
    return count(current());
}

WordEditSession::SaveResult WordEditSession::save() {
    if (!document_) return SaveResult::Failed;
    const doc::Document d = current();
    // The limits are checked before the modified test, so unchanged text that breaks them is still
    // refused.
    const auto refused = refusals(count(d), limit_);
    if (!refused.empty()) {
        for (const auto& m : refused) ui::port().warn(m, "提示");
        return SaveResult::Refused;
    }
    if (!modified()) return SaveResult::Unchanged;
    try {
        d.save(fsx::resolvePath(path_));
    } catch (const std::exception& e) {
        writelog("保存简介失败：" + path_ + "：" + e.what());
        ui::port().error(writeerror(e.what()));
        return SaveResult::Failed;
    }
    *document_ = d;
    text_.setModified(false);
    saved_ = true;
    return SaveResult::Saved;
}

bool WordEditSession::closerequested() {
    if (!document_ || !modified()) return true;
    const ui::Button answer = ui::port().message("是否要保存简介的修改？", "提示", ui::Icon::Question,
                                                 ui::Yes | ui::No | ui::Cancel);
    if (answer == ui::No) return true;
    if (answer == ui::Yes) {
        const SaveResult r = save();
        return r == SaveResult::Saved || r == SaveResult::Unchanged;
    }
    // Cancel, or any other answer, keeps the window open.
    return false;
}

InPlaceEdit::InPlaceEdit(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

bool InPlaceEdit::begin() {
    finished_ = false;
    session_ = std::make_unique<WordEditSession>(path_);
    if (!session_->open()) {
        session_.reset();
        return false;
    }
    return true;
}

std::string InPlaceEdit::caption() const {
    return editing() ? savecaption(kind_) : buttoncaption(kind_);
}

bool InPlaceEdit::finish(bool& changed) {
    changed = false;
    if (!editing()) return true;
    const auto r = session_->save();
    if (r == WordEditSession::SaveResult::Refused) return false;
    if (r == WordEditSession::SaveResult::Failed) return false;
    changed = r == WordEditSession::SaveResult::Saved;
    finished_ = true;
    return true;
}

} // namespace narrative
