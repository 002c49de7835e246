#pragma once
// The edit window "文件编辑": a rich-text editor on one narrative with its word and page
// limits, the live word and page counts, "保存" and "取消", and the menu item "关闭".
#include "client/flows/narrative/wordedit.h"

#include <QDialog>
#include <QTextCharFormat>

#include <functional>

#include <string>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class TNarrativeEditor;

class TfrmWordEdit : public QDialog {
    Q_OBJECT
public:
    // The narrative file to edit; nothing happens before exec()/open().
    explicit TfrmWordEdit(const std::string& filename, QWidget* parent = nullptr);
    ~TfrmWordEdit() override;

    // Shows the window modally for `filename`; returns the "saved" flag (the file was
    // written). A file that does not exist closes the window at once.
    static bool edit(const std::string& filename, QWidget* parent = nullptr);

    bool saved() const { return session_.saved(); }
    narrative::WordEditSession& session() { return session_; }
    TNarrativeEditor* editor() const { return OleDocumt; }
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btinvisbleok = nullptr;
    QAction* actClose = nullptr; // menu item "关闭"
    QLabel* lbCounts = nullptr;

    // Recomputes the counts now (the window does it shortly after each change).
    void updateCounts();
    // Opens the file; false when the window closes at once (no file or unreadable).
    bool FormShow();

public slots:
    void btnSaveMouseUp();
    void btnCloseClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void applyToSelection(const std::function<void(QTextCharFormat&)>& change);
    narrative::WordEditSession session_;
    TNarrativeEditor* OleDocumt = nullptr;
    QComboBox* cbSize = nullptr;
    QTimer* countTimer_ = nullptr;
    bool closing_ = false;
};
