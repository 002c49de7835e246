#pragma once
// The dialog "备份与恢复" (TdlgRecover): three stacked panels, of which the caller brings one to
// the front with its caption: TePanel1 the local backup, plfwqbf the server backup (with the wait
// panel plwt/lbMess/pb that showprogress steps), TePanel2 the restore with the chosen file in
// Edit2. The buttons call the flows set in the function objects below; the dialog only lays out
// the controls and closes itself as the flows say.
#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class TdlgRecover : public QDialog {
    Q_OBJECT
public:
    enum class Panel { LocalBackup, ServerBackup, Restore };

    explicit TdlgRecover(QWidget* owner = nullptr);

    // Brings `panel` to the front and sets the dialog's caption.
    void showpanel(Panel panel, const std::string& caption);
    Panel panel() const { return panel_; }

    // ---- the flows behind the buttons (each may be empty) ---------------------------------
    // 备份 on the local-backup panel: true when done (the dialog closes with OK).
    std::function<bool()> localbackup;
    // 备份 on the server-backup panel: true closes the dialog with OK.
    std::function<bool()> serverbackup;
    // 浏览: the chosen backup ("" keeps Edit2 as it is).
    std::function<std::string()> browse;
    // 恢复 with the text of Edit2: true when restored (the dialog closes with OK).
    // 关闭 on any panel closes it with Cancel.
    std::function<bool(const std::string& file)> restore;

    // Answers the dialog instead of a user (the scenario runner): called in place of the modal
    // loop; it presses the buttons and returns the dialog's result.
    using Hook = std::function<int(TdlgRecover&)>;
    static void setHook(Hook hook);
    // Shows the dialog modally (or hands it to the hook); the dialog's result.
    int run();

    // ---- handlers -------------------------------------------------------------------------
    void btbackupClick();
    void btdownClick();
    void BitBtn3Click();
    void BitBtn1Click();

    // ---- components -----------------------------------------------------------------------
    QStackedWidget* panels = nullptr;
    QWidget* TePanel1 = nullptr; // local backup
    QPushButton* btbackup = nullptr;
    QPushButton* btprint = nullptr; // 关闭
    QWidget* plfwqbf = nullptr; // server backup
    QPushButton* btdown = nullptr;
    QPushButton* TeButton2 = nullptr; // 关闭
    QWidget* plwt = nullptr;
    QLabel* lbMess = nullptr;
    QProgressBar* pb = nullptr;
    QWidget* TePanel2 = nullptr; // restore
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn3 = nullptr; // 浏览
    QPushButton* BitBtn1 = nullptr; // 恢复
    QPushButton* BitBtn2 = nullptr; // 关闭

protected:
    void showEvent(QShowEvent* event) override;

private:
    Panel panel_ = Panel::LocalBackup;
};
