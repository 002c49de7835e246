/*
 * Drives one narrative box through its file and its two editing modes. setfile and clear bind or
 * unbind the file. buttonclicked either opens the edit window and reloads the view, or starts an
 * in-place session whose text the view's editor only borrows. leave, which runs on a second click
 * or when the editor loses focus, finishes that session, restores the button caption and reloads
 * the saved file.
 */
#include "client/gui/narrative/narrativebox.h"

#include "fs/filenames.h"
#include "client/gui/narrative/narrativeview.h"
#include "client/gui/narrative/ufrmWordEdit.h"

#include <QAbstractButton>

TNarrativeBox::TNarrativeBox(narrative::Kind kind, TNarrativeView* view, QAbstractButton* button,
                             QObject* parent)
    : QObject(parent), kind_(kind), view_(view), button_(button) {
    if (button_) button_->setText(QString::fromStdString(narrative::buttoncaption(kind_)));
    connect(view_, &TNarrativeView::editorLeft, this, [this] { leave(); });
}

bool TNarrativeBox::setfile(const std::string& dir, const std::string& name,
                            const std::string& modeldir) {
    // An open in-place session belongs to the old file, so it is finished before dir and name
    // change.
    if (editinginplace()) leave();
    dir_ = dir;
    name_ = name;
    if (!narrative::ensurefile(kind_, dir, name, modeldir)) {
        view_->clear();
        return false;
    }
    return view_->load(path());
}

TNarrativeBox::~TNarrativeBox() {
    // The editor must let go of the text before the session holding it goes.
    if (view_) view_->endEdit();
}

void TNarrativeBox::clear() {
    view_->clear();
    inplace_.reset();
    dir_.clear();
    name_.clear();
    if (button_) button_->setText(QString::fromStdString(narrative::buttoncaption(kind_)));
}

std::string TNarrativeBox::path() const {
    return name_.empty() ? std::string() : fsx::join(dir_, name_);
}

void TNarrativeBox::reload() {
    if (!name_.empty()) view_->load(path());
}

void TNarrativeBox::buttonclicked(bool forcewindow) {
    if (name_.empty()) return;
    if (forcewindow || wordedit_ == "1") {
        // An unfinished in-place edit is saved first; if its text is refused, the window does not
        // open.
        if (editinginplace() && !leave()) return;
        const bool saved = TfrmWordEdit::edit(path(), button_ ? button_->window() : nullptr);
        if (saved && !forcewindow) emit modified();
        reload();
        return;
    }
    // A second click while editing in place ends the session, the same as leaving the box.
    if (editinginplace()) {
        leave();
        return;
    }
    inplace_ = std::make_unique<narrative::InPlaceEdit>(kind_, path());
    if (!inplace_->begin()) {
        inplace_.reset();
        return;
    }
    view_->beginEdit(&inplace_->session()->text());
    if (button_) button_->setText(QString::fromStdString(inplace_->caption()));
    emit editingchanged(true);
}

bool TNarrativeBox::leave() {
    if (!editinginplace() || leaving_) return true;
    leaving_ = true; // a message box taking the focus is no second leaving
    bool changed = false;
    // finish reports through changed whether the text was altered. modified is emitted only then,
    // after the view already shows the saved file again.
    const bool done = inplace_->finish(changed);
    leaving_ = false;
    if (!done) {
        view_->editor()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    view_->endEdit();
    inplace_.reset();
    if (button_) button_->setText(QString::fromStdString(narrative::buttoncaption(kind_)));
    reload();
    emit editingchanged(false);
    if (changed) emit modified();
    return true;
}
