#pragma once
// One narrative on a form page: its box (TNarrativeView), its button, and the editing mode
// chosen by the WORDEDIT setting ("1": the edit window, anything else: in place). The form
// creates one per box and calls:
//
//   box->setfile(narrativedir, name, modeldir);  // on showing the page / selecting a direction
//   box->clear();                                // before a direction's file is deleted
//   connect(button, clicked, box, [=]{ box->buttonclicked(); });
//   connect(box, &TNarrativeBox::modified, form, <set the form's modified flag>);
//   connect(box, &TNarrativeBox::editingchanged, form, <show the top button bar when false>);
//
// The "修改" button of the undergraduate narrative calls buttonclicked(true): always the
// edit window, the box reloaded, the modified flag left alone.
#include "client/flows/narrative/wordedit.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

class QAbstractButton;
class TNarrativeView;

class TNarrativeBox : public QObject {
    Q_OBJECT
public:
    TNarrativeBox(narrative::Kind kind, TNarrativeView* view, QAbstractButton* button,
                  QObject* parent = nullptr);
    ~TNarrativeBox() override;

    // WORDEDIT of the settings (the data module's `wordedit`); "1" by default.
    void setwordedit(const std::string& wordedit) { wordedit_ = wordedit; }
    // Loads dir + name into the box, copying the template from modeldir when the file is
    // missing (nothing is shown when that fails). False when nothing is shown.
    bool setfile(const std::string& dir, const std::string& name, const std::string& modeldir);
    void clear();
    std::string path() const;
    TNarrativeView* view() const { return view_; }
    bool editinginplace() const { return inplace_ && inplace_->editing(); }

    // The narrative button. `forcewindow`: the edit window whatever WORDEDIT says, and no
    // modified flag.
    void buttonclicked(bool forcewindow = false);
    // Leaving the box while editing in place: saves (within the limits) and closes the editor.
    // False when the text was refused and editing goes on.
    bool leave();

signals:
    void modified();
    void editingchanged(bool editing);

private:
    void reload();
    narrative::Kind kind_;
    QPointer<TNarrativeView> view_;
    QPointer<QAbstractButton> button_;
    std::string wordedit_ = "1";
    std::string dir_, name_;
    std::unique_ptr<narrative::InPlaceEdit> inplace_;
    bool leaving_ = false;
};
