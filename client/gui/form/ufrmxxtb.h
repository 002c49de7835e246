#pragma once
// The application form "学科信息填报": the button bar, the summary box, the eight pages built
// from the form description (grids, bands, edit boxes, notes, the direction lists and the
// leader of a direction), the row bars and the wait panel. The window lays them out and
// forwards every event to the form's flow (client/flows/form/formflow.h), which holds the
// logic; a discipline user's main window opens it once per run, a unit user's unit window
// opens it for one application with openforunit() (client/gui/session/formassembly.h), which
// also attaches the commands below: the form knows none of them.
//
// Hooks for the commands other parts of the program add:
// - commandbutton(name) creates, in its fixed place of the button bar, one of "btCheck" 检查,
//   "brPrint" 预览打印, "btExport" 导出学科文件, "btchosefile" 导入学科文件, "btHelp" 操作说明.
//   The button starts hidden and unconnected; its owner connects it and shows it (a unit user's
//   form keeps brPrint, btExport and btchosefile hidden). flow().oncheck runs the check after
//   a unit user's Save.
// - narrativebox(name) is the narrative of a page: "OleDocumt" on page Ⅱ, "olefx" on Ⅳ-1-1
//   (the selected direction's) and "olebk" on Ⅵ-5, each with its button; the form loads it
//   when its page is shown or a direction is selected.
// - importbutton() is the hidden "导 入" button of the general row bar (bitImp1), btImp the one
//   of page Ⅳ's bar; the import command (importcommand.h) shows them on the lists it can fill.
// - showplace(...) brings a place of the application into view (a finding of the check).
#include "client/flows/form/formflow.h"
#include "client/flows/session/uLoadData.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QHBoxLayout;
class TFieldBox;
class TFieldCombo;
class TFormGrid;
class Tdbmodule;

class Tfrmxxtb : public QWidget {
    Q_OBJECT
public:
    // The form of `login`'s session on the data module `dm`.
    Tfrmxxtb(Tdbmodule& dm, const TLoginSession& login, QWidget* parent = nullptr);
    ~Tfrmxxtb() override;

    // A unit user's form of one application: "返回" instead of "退出", `refreshunitlist` when
    // the user leaves it.
    void setunitmode(std::function<void()> refreshunitlist);

    form::FormFlow& flow() { return *flow_; }
    Tdbmodule& dbmodule() const { return dm_; }

    // ---- what the start thread and the main window rely on -----------------------------
    QPushButton* bttb = nullptr; // "填报另一学科"
    int bttbpresses = 0;
    std::shared_ptr<TShownState> shownstate() const { return shown_; }

    // ---- components ---------------------------------------------------------------------
    QWidget* Panel29 = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btExit = nullptr;
    QGroupBox* gbSummary = nullptr;
    QTabWidget* pcall = nullptr;
    QListWidget* lbyjfx = nullptr; // directions on Ⅲ-2
    QListWidget* lbfx = nullptr;   // directions on Ⅳ
    QGroupBox* GroupBox5 = nullptr;   // general row bar
    QGroupBox* gbconl = nullptr;      // row bar of page Ⅳ
    QPushButton* btImp = nullptr;     // its "导 入"
    QGroupBox* TeGroupBox1 = nullptr; // row bar of Ⅵ-5
    QGroupBox* TeGroupBox2 = nullptr; // person bar of Ⅲ-2
    QWidget* plwt = nullptr;
    QLabel* lbMess = nullptr;
    QProgressBar* pb = nullptr;

    QPushButton* commandbutton(const std::string& name);
    class TNarrativeBox* narrativebox(const std::string& name) const;
    QPushButton* importbutton() const { return bitImp1_; }
    bool importwanted() const;

    // ---- the pages ----------------------------------------------------------------------
    TFormGrid* grid(const std::string& view) const;
    TFormGrid* currentgrid() const;
    // A page or sub-page whose caption begins with `caption`; false when none is shown.
    bool selectpage(const std::string& caption);
    // The grid view made current on a sub-page with several (a tab level or a stacked grid).
    bool selectgrid(const std::string& view);
    TFieldBox* fieldbox(const std::string& name) const;
    // Brings a place of the bound application into view: `table` without prefix (a narrative
    // by its check name XM_SH_XKJJ, XM_SH_XKFXJJ, XM_SH_RCPY_BKSZLJJ), `field` ("" the table
    // itself), the direction `fxnm`, the person `dtrnm` and the order number `row` of the row
    // (0 for none). Selects the direction, the page, sub-page and grid, and focuses the row's
    // cell or the edit box of the field. False when the application has no such place in
    // this category or pending edits could not be stored first (their message was shown).
    bool showplace(const std::string& table, const std::string& field = {}, long long fxnm = 0,
                   long long dtrnm = 0, long long row = 0);

    // ---- handlers -----------------------------------------------------------------------
    void FormShow();
    void bttbClick();
    void btSaveClick();
    void btExitClick();
    // Commits the value open in a grid or edit box; false when it was refused (the cell keeps
    // the focus).
    bool commitall();

signals:
    void bttbpressed();
    // An application has been bound: the status text of the main window (statustext) and the
    // joint-application partners ("" when none).
    void applicationshown(const QString& status, const QString& partners);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildbuttons();
    void buildsummary();
    void buildpages();
    QWidget* buildsubpage(const form::SubPageDesc& sub, QWidget* parent);
    QWidget* buildblock(const form::Block& block, QWidget* parent);
    QWidget* buildnarrative(const std::string& name, QWidget* parent);
    void loadnarrative(const std::string& name);
    QWidget* builddirections(QListWidget*& list, bool bar, QWidget* parent);
    void buildbars();
    void buildwaitpanel();

    void applylayout();
    void pagechanged();
    void refreshdirections();
    void refreshfields();
    void showfocus(TFormGrid* grid, const form::GridFocus& f);
    void rowop(int op);
    void placebars();
    void progress(int mode, const QString& caption, int count);
    void endprogram();

    Tdbmodule& dm_;
    std::unique_ptr<form::FormFlow> flow_;
    std::shared_ptr<TShownState> shown_ = std::make_shared<TShownState>(0);
    bool unitmode_ = false;
    bool closing_ = false;
    std::function<void()> refreshunitlist_;
    QHBoxLayout* buttonrow_ = nullptr;
    std::map<std::string, QPushButton*> commands_;
    std::map<std::string, class TNarrativeBox*> narratives_; // by box name
    std::map<std::string, TFormGrid*> grids_;       // by upper-case view
    std::map<std::string, QTabWidget*> subpages_;   // page name -> sub-page control
    std::map<std::string, QWidget*> subpagewidgets_; // sub-page name -> its widget
    std::map<std::string, QTabWidget*> innertabs_;  // inner tab controls by name
    std::vector<TFieldBox*> boxes_;
    std::vector<TFieldCombo*> combos_;
    std::map<std::string, QLabel*> notes_;
    QPushButton* bitImp1_ = nullptr;
    QWidget* barholder_ = nullptr;
    QPushButton* bitAddxxgg_ = nullptr;
    QPushButton* bitDelxxgg_ = nullptr;
    QPushButton* bitSavexxgg_ = nullptr;
    bool syncing_ = false;
};
