#pragma once
// Editing one narrative: the logic behind the edit window "文件编辑" (TfrmWordEdit) and behind
// editing in place in a page's box. The text being edited is a QTextDocument (the editor
// widget works on it directly); saving lays the edited text into the document's own cell, so
// the template's table, styles and settings stay as they are, and writes the file atomically.
// Word and page limits are enforced in both modes. The system's clipboard is never used.
#include "client/flows/narrative/narrative.h"

#include <QTextDocument>

#include <memory>
#include <optional>
#include <string>

namespace narrative {

class WordEditSession {
public:
    explicit WordEditSession(std::string path);

    // Loads the file. False when it does not exist (the window closes at once with OK) or
    // cannot be read (the reason was shown with openerror()).
    bool open();
    bool isopen() const { return document_ != nullptr; }
    const std::string& path() const { return path_; }
    Kind kind() const { return kindof(path_); }
    int limit() const { return limit_; }

    // The narrative's own text, for the editor; its modified flag is the session's.
    QTextDocument& text() { return text_; }
    bool modified() const { return text_.isModified(); }

    // Counts of the document as it would be saved now (the one layout of the system).
    Counts counts() const;
    // The document as it would be saved now.
    doc::Document current() const;

    enum class SaveResult { Saved, Unchanged, Refused, Failed };
    // "保存": refuses with the limit messages when the text is too long or larger than one
    // page; otherwise writes the file when the text changed. Saved sets saved().
    SaveResult save();
    // A request to close ("取消", "关闭", the window's close box). With unsaved changes asks
    // "是否要保存简介的修改？" (Yes/No/Cancel): Yes saves and closes unless refused, No closes
    // without saving, Cancel keeps editing. True when the window may close.
    bool closerequested();
    // The "saved" flag handed back to the caller: the file was written in this session.
    bool saved() const { return saved_; }

private:
    std::string path_;
    int limit_;
    std::unique_ptr<doc::Document> document_;
    QTextDocument text_;
    bool saved_ = false;
};

// Editing in place in a page's box (the WORDEDIT setting is not "1"): the narrative button
// opens the document for editing and shows its save caption; leaving the box saves it. The
// limits hold here too: leaving with too long a text shows the refusal and keeps editing.
class InPlaceEdit {
public:
    InPlaceEdit(Kind kind, std::string path);
    // Opens the document; false when it cannot (nothing to edit).
    bool begin();
    bool editing() const { return session_ && session_->isopen() && !finished_; }
    WordEditSession* session() { return session_.get(); }
    // The button caption for the current state.
    std::string caption() const;
    // Leaving the box: saves when the text changed. Returns false when the text was refused
    // (editing goes on). `changed` tells whether the file was written (the form's modified
    // flag). The session (and its text) lives on until the InPlaceEdit goes, so an editor
    // showing it can be detached first.
    bool finish(bool& changed);

private:
    bool finished_ = false;
    Kind kind_;
    std::string path_;
    std::unique_ptr<WordEditSession> session_;
};

} // namespace narrative
