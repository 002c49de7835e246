/*
 * Binds a line edit and a drop-down to one field of a form flow query, reading with fieldtext and
 * writing with setfield. TFieldBox stores its text on Enter, on a key the filter turns into
 * NextControl, and when it loses the focus. A refused value with a message is warned about, and
 * the focus and selection are then taken back on a zero-delay timer. checking_ stops the warning's
 * own focus change from committing the same text again. TFieldCombo stores on every text change
 * except while reload moves it, which loading_ guards.
 */
#include "client/gui/form/fieldbox.h"

#include "client/flows/form/fieldrules.h"
#include "client/flows/form/formflow.h"
#include "ui/port.h"
#include "ui/widgets/screenfit.h"

#include <QKeyEvent>
#include <QTimer>

TFieldBox::TFieldBox(form::FormFlow& flow, const form::EditDesc& desc, QWidget* parent)
    : QLineEdit(parent), flow_(flow), desc_(desc) {
    setObjectName(QString::fromStdString(desc.name));
    setReadOnly(desc.readonly);
    // Tab passes over a box that only shows a value; a click still reaches it (to copy).
    if (desc.readonly) setFocusPolicy(Qt::ClickFocus);
    if (!desc.hint.empty()) setToolTip(QString::fromStdString(desc.hint));
    if (desc.number) setAlignment(Qt::AlignRight);
    // Reached only when the key filter passes Enter on to QLineEdit; the focus moves on only when
    // commit accepted the value or had nothing to store.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (commit()) focusNextChild();
    });
}

void TFieldBox::reload() {
    setText(QString::fromStdString(flow_.fieldtext(desc_.query, desc_.field)));
    setModified(false);
}

bool TFieldBox::commit() {
    // Read-only boxes, and a commit that arrives while a warning is open, count as accepted, so
    // the nested focus-out of the warning neither stores nor warns a second time.
    if (desc_.readonly || checking_) return true;
    const std::string typed = text().toStdString();
    // Unchanged text skips setfield, so leaving a box without editing never runs a check or shows
    // a warning.
    if (typed == flow_.fieldtext(desc_.query, desc_.field)) return true;
    const form::Verdict v = flow_.setfield(desc_.query, desc_.field, typed);
    if (v.ok) {
        // Reloading shows the value as the flow stored it, which may differ from the typed text,
        // and clears the modified flag.
        reload();
        return true;
    }
    if (v.message.empty()) {
        reload(); // nothing to store into (no row): show what is stored
        return true;
    }
    // The warning can take the focus, and the focusOutEvent that follows would commit the same
    // refused text again; checking_ makes that call return at once.
    checking_ = true;
    ui::port().warn(v.message);
    checking_ = false;
    // Deferred to the next event-loop turn so it runs after the focus change that triggered this
    // commit has finished, rather than being undone by it.
    QTimer::singleShot(0, this, [this] {
        setFocus();
        selectAll();
    });
    return false;
}

void TFieldBox::keyPressEvent(QKeyEvent* event) {
    // Only the first character's printability decides Character; keys with no printable text
    // become Other.
    form::KeyPress press;
    if (event->key() == Qt::Key_Backspace)
        press.kind = form::KeyPress::Backspace;
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        press.kind = form::KeyPress::Enter;
    else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        press.kind = form::KeyPress::Character;
        press.text = event->text().toStdString();
    } else
        press.kind = form::KeyPress::Other;
    // Number boxes are filtered as number columns and all others as text, always under the
    // edit-box rules.
    const form::ColumnKind kind = desc_.number ? form::ColumnKind::Number : form::ColumnKind::Text;
    const form::KeyResult r = form::filterkey(form::KeyFilter::EditBox, kind, press);
    switch (r.action) {
    case form::KeyResult::Drop:
        return;
    case form::KeyResult::Replace:
        // Replace inserts the filter's text at the cursor in place of the key's own text.
        insert(QString::fromStdString(r.text));
        return;
    case form::KeyResult::NextControl:
        // On refusal the focus stays here, held by the timer that commit started.
        if (commit()) focusNextChild();
        return;
    case form::KeyResult::Pass:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void TFieldBox::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first so the focus-out has finished before commit may warn and pull
    // the focus back.
    QLineEdit::focusOutEvent(event);
    if (!checking_) commit();
}

TFieldCombo::TFieldCombo(form::FormFlow& flow, const form::EditDesc& desc, QWidget* parent)
    : QComboBox(parent), flow_(flow), desc_(desc) {
    setObjectName(QString::fromStdString(desc.name));
    // The leading empty entry lets a field with no stored value show as blank; choosing it stores
    // an empty string.
    addItem(QString());
    for (const std::string& item : desc.items)
        addItem(QString::fromStdString(item));
    ui::fitpopup(this);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // loading_ keeps reload from writing the value it is only showing; the verdict of setfield
        // is not looked at here.
        if (!loading_) flow_.setfield(desc_.query, desc_.field, t.toStdString());
    });
}

void TFieldCombo::reload() {
    loading_ = true;
    const QString t = QString::fromStdString(flow_.fieldtext(desc_.query, desc_.field));
    const int i = findText(t);
    // A stored text not in the list falls back to the empty entry at index 0, still under
    // loading_, so nothing is written back.
    setCurrentIndex(i >= 0 ? i : 0);
    loading_ = false;
}
