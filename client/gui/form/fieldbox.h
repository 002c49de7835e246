#pragma once
// An edit box of the application form bound to a field of a single-row query (the summary
// box, Ⅲ-1, the Ⅷ-1 totals, Ⅷ-2 and the leader of a direction). It filters keys as the edit
// boxes do (Enter moves on; a number box drops "e", "E" and "-"), stores its value through
// the form's flow when it is left, and keeps the focus with its text selected while the value
// is refused.
#include "client/flows/form/formdesc.h"

#include <QComboBox>
#include <QLineEdit>

namespace form {
class FormFlow;
}

class TFieldBox : public QLineEdit {
    Q_OBJECT
public:
    TFieldBox(form::FormFlow& flow, const form::EditDesc& desc, QWidget* parent = nullptr);

    const form::EditDesc& desc() const { return desc_; }
    // Shows the stored value again.
    void reload();
    // Stores the typed value. False when it was refused (the message has been shown).
    bool commit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    form::FormFlow& flow_;
    form::EditDesc desc_;
    bool checking_ = false;
};

// The drop-down edit box ("性别" of the leader).
class TFieldCombo : public QComboBox {
    Q_OBJECT
public:
    TFieldCombo(form::FormFlow& flow, const form::EditDesc& desc, QWidget* parent = nullptr);
    const form::EditDesc& desc() const { return desc_; }
    void reload();

private:
    form::FormFlow& flow_;
    form::EditDesc desc_;
    bool loading_ = false;
};
