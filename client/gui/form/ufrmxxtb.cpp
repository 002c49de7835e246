/*
 * Builds the discipline form window around a form::FormFlow, which holds the application's data,
 * models and rules. This widget lays out the command bar, the summary boxes, the page and sub-page
 * tabs taken from form::formpages, the row-operation bars and a floating wait panel, then forwards
 * user actions to the flow. Signals from the flow call the refresh methods back. Almost every
 * action first calls commitall, so pending grid edits, focused field boxes and in-place narratives
 * are stored before the flow changes anything. syncing_ silences the tab and list change handlers
 * while the widget rebuilds them itself.
 */
#include "client/gui/form/ufrmxxtb.h"

#include "client/flows/narrative/narrative.h"
#include "client/flows/form/places.h"
#include "client/flows/session/terminate.h"
#include "client/gui/form/fieldbox.h"
#include "client/gui/form/formgrid.h"
#include "client/gui/narrative/narrativebox.h"
#include "client/gui/narrative/narrativeview.h"
#include "client/gui/session/dlgxkchose.h"
#include "client/gui/session/theme.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "ui/widgets/progress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Captions may carry "\r" line breaks as the descriptions write them.
QString caption(const std::string& s) {
    // "\r\n" is replaced before a lone "\r", so a Windows line break becomes one newline rather
    // than two.
    QString t = qs(s);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QPushButton* button(const char* name, const char* text, QWidget* parent,
                    const char* hint = nullptr) {
    // The buttons never become the default button and take focus only by Tab, so clicking one
    // leaves focus with the grid or narrative being edited.
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}

// The fixed order of the top button bar; "|" stands for the gap before the right-hand group.
const char* const kButtonOrder[] = {"btSave", "btCheck", "brPrint",  "btExport",
                                    "btchosefile", "|", "bttb",    "btHelp", "btExit"};
// Only these names can be created by commandbutton. Any other name makes it return null.
const std::map<std::string, const char*> kCommandCaptions = {
    {"btCheck", "检查"},          {"brPrint", "预览打印"}, {"btExport", "导出学科文件"},
    {"btchosefile", "导入学科文件"}, {"btHelp", "操作说明"}};

// Returns the position in kButtonOrder, or -1 for an unlisted name. The gap "|" maps to 5.
int orderof(const QString& name) {
    for (int i = 0; i < static_cast<int>(std::size(kButtonOrder)); ++i)
        if (name == QLatin1String(kButtonOrder[i])) return i;
    return -1;
}

const char* const kMoveHint = "按Ctrl或Shif可以选择多条记录";

} // namespace

// Every build step runs before any flow signal is connected, so the handlers below can rely on
// Panel29, pcall, the grids and the bars already existing.
Tfrmxxtb::Tfrmxxtb(Tdbmodule& dm, const TLoginSession& login, QWidget* parent)
    : QWidget(parent), dm_(dm) {
    setObjectName("frmxxtb");
    setWindowTitle("学科信息填报");
    setAttribute(Qt::WA_DeleteOnClose);
    unitmode_ = login.isunituser();
    // flow_ has no Qt parent. Its lifetime belongs to this object's unique_ptr, which is why the
    // destructor has to detach the grids.
    flow_ = std::make_unique<form::FormFlow>(dm, login, nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    buildbuttons();
    layout->addWidget(Panel29);
    buildsummary();
    layout->addWidget(gbSummary);
    buildpages();
    layout->addWidget(pcall, 1);
    buildbars();
    layout->addWidget(barholder_);
    // The wait panel is left out of the layout on purpose. It floats above the form and placebars
    // centres it.
    buildwaitpanel();

    flow_->onnarrativeupgrade = [this](const std::string& file) {
        narrative::upgradedirectionfile(file, flow_->context().docpassword);
    };

    // Rebinding order matters. applylayout rebuilds the sub-page tabs before refreshdirections
    // renames the Ⅳ tabs on them. pagechanged then picks the row bar and loads the narrative of
    // the first page.
    connect(flow_.get(), &form::FormFlow::bound, this, [this] {
        // Another application: its own narratives are loaded as their pages are shown.
        for (auto& [name, box] : narratives_)
            box->clear();
        applylayout();
        refreshdirections();
        refreshfields();
        for (auto& [view, g] : grids_)
            g->refreshcolumns();
        // The main window's status line tells which application is open.
        const std::string& partners = flow_->context().app.lhxx;
        emit applicationshown(qs(flow_->statustext()),
                              partners.empty() ? QString() : qs("联合申请单位:" + partners));
        // setCurrentIndex(0) emits nothing when the index is already 0, and applylayout runs with
        // signals blocked. That is why pagechanged is called explicitly.
        pcall->setCurrentIndex(0);
        if (auto* first = subpages_["tsJBQK"]) first->setCurrentIndex(0);
        pagechanged();
    });
    connect(flow_.get(), &form::FormFlow::directionschanged, this, &Tfrmxxtb::refreshdirections);
    connect(flow_.get(), &form::FormFlow::leaderchanged, this, &Tfrmxxtb::refreshfields);
    connect(flow_.get(), &form::FormFlow::fieldsreloaded, this, &Tfrmxxtb::refreshfields);
    connect(flow_.get(), &form::FormFlow::progress, this, &Tfrmxxtb::progress);
    connect(flow_.get(), &form::FormFlow::modifiedchanged, this, [this](bool on) {
        setWindowModified(on);
    });
}

Tfrmxxtb::~Tfrmxxtb() {
    // A start thread still waiting for the first showing must not wait forever.
    int expected = 0;
    // The state goes 0 → 2 only when the window was never shown. A window already shown stays at
    // 1, and there is nothing to wake.
    if (shown_->compare_exchange_strong(expected, 2)) shown_->notify_all();
    // The models belong to the flow; the grids go first.
    for (auto& [view, g] : grids_)
        g->setModel(nullptr);
}

void Tfrmxxtb::setunitmode(std::function<void()> refreshunitlist) {
    unitmode_ = true;
    refreshunitlist_ = std::move(refreshunitlist);
    // The same callback is given to the flow, so the flow can refresh the unit list itself.
    flow_->onunitrefresh = refreshunitlist_;
}

// ---- building ---------------------------------------------------------------------------------

void Tfrmxxtb::buildbuttons() {
    // At first Panel29 holds only 保存, the stretch (the "|" gap), 填报另一学科 and 退出. commandbutton
    // inserts the other commands later.
    Panel29 = new QWidget(this);
    Panel29->setObjectName("Panel29");
    buttonrow_ = new QHBoxLayout(Panel29);
    buttonrow_->setContentsMargins(0, 0, 5, 0);
    btSave = button("btSave", "保存", Panel29);
    bttb = button("bttb", "填报另一学科", Panel29);
    btExit = button("btExit", "退出", Panel29);
    buttonrow_->addWidget(btSave);
    buttonrow_->addStretch(1);
    buttonrow_->addWidget(bttb);
    buttonrow_->addWidget(btExit);
    connect(btSave, &QPushButton::clicked, this, &Tfrmxxtb::btSaveClick);
    connect(bttb, &QPushButton::clicked, this, &Tfrmxxtb::bttbClick);
    connect(btExit, &QPushButton::clicked, this, &Tfrmxxtb::btExitClick);
}

// Creates each command button once, hidden, and returns the same button on later calls. It inserts
// the button after the last layout item with a lower order. For example, with [btSave 0, gap 5,
// bttb 6, btExit 8], btExport (3) follows btSave at position 1. A later btCheck (1) also lands at
// 1, giving btSave, btCheck, btExport. The caller has to show the button.
QPushButton* Tfrmxxtb::commandbutton(const std::string& name) {
    if (auto it = commands_.find(name); it != commands_.end()) return it->second;
    auto caption = kCommandCaptions.find(name);
    if (caption == kCommandCaptions.end()) return nullptr;
    QPushButton* b = button(name.c_str(), caption->second, Panel29);
    b->hide();
    const int want = orderof(qs(name));
    int position = 0;
    for (int i = 0; i < buttonrow_->count(); ++i) {
        QLayoutItem* item = buttonrow_->itemAt(i);
        // A layout item without a widget is the stretch and counts as "|". A widget whose name is
        // not listed gets -1 and never moves the position.
        const int order = item->widget() ? orderof(item->widget()->objectName()) : orderof("|");
        if (order >= 0 && order < want) position = i + 1;
    }
    buttonrow_->insertWidget(position, b);
    commands_[name] = b;
    return b;
}

TNarrativeBox* Tfrmxxtb::narrativebox(const std::string& name) const {
    auto it = narratives_.find(name);
    return it == narratives_.end() ? nullptr : it->second;
}

// The box of a narrative with its buttons: "OleDocumt" (the discipline), "olefx" (the
// selected direction) or "olebk" (undergraduate training, with its caption and the "修改"
// button that always uses the edit window).
QWidget* Tfrmxxtb::buildnarrative(const std::string& name, QWidget* parent) {
    using narrative::Kind;
    // Any name other than the two tested here is treated as Undergraduate.
    const Kind kind = name == "OleDocumt" ? Kind::Discipline
                      : name == "olefx"   ? Kind::Direction
                                          : Kind::Undergraduate;
    auto* panel = new QWidget(parent);
    panel->setObjectName(qs("pl" + name));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    if (kind == Kind::Undergraduate)
        v->addWidget(new QLabel("上述本科专业本科生培养质量简介（限600字内）", panel));
    auto* view = new TNarrativeView(panel);
    view->setObjectName(qs(name));
    view->setFocusPolicy(Qt::StrongFocus); // a finding's place can point at it
    v->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const char* buttonname = kind == Kind::Discipline  ? "TeButton12"
                             : kind == Kind::Direction ? "TeButton11"
                                                       : "TeButton13";
    QPushButton* edit = button(buttonname, "", panel);
    buttons->addWidget(edit);
    v->addLayout(buttons);
    auto* box = new TNarrativeBox(kind, view, edit, this);
    box->setwordedit(dm_.wordedit);
    narratives_[name] = box;
    // A lambda is used so the edit button calls buttonclicked with its default argument. The "修改"
    // button passes true instead.
    connect(edit, &QPushButton::clicked, box, [box] { box->buttonclicked(); });
    if (kind == Kind::Undergraduate) {
        QPushButton* change = button("TeButton15", "修改", panel);
        change->hide();
        buttons->addWidget(change);
        connect(change, &QPushButton::clicked, box, [box] { box->buttonclicked(true); });
    }
    connect(box, &TNarrativeBox::modified, this, [this] { flow_->setmodified(true); });
    // Only the end of editing is handled here: the command bar is shown again.
    connect(box, &TNarrativeBox::editingchanged, this, [this](bool editing) {
        if (!editing) Panel29->show();
    });
    return panel;
}

// Loads a narrative box with its file of the bound application (copied from the template
// when missing); the direction box follows the selected direction and is empty without one.
void Tfrmxxtb::loadnarrative(const std::string& name) {
    // An unknown name does nothing. A form with no open application empties the box.
    TNarrativeBox* box = narrativebox(name);
    if (!box) return;
    if (!flow_->isopen()) {
        box->clear();
        return;
    }
    const form::AppContext ctx = flow_->context();
    std::string file;
    if (name == "olefx") {
        const std::optional<long long> fxnm = flow_->directions().selectedfxnm();
        if (!fxnm) {
            box->clear();
            return;
        }
        file = narrative::filename(narrative::Kind::Direction, ctx.narrativestem(),
                                   std::to_string(*fxnm));
        // Selecting the direction shown already (a rename, a move) keeps the box as it is.
        if (box->path() == fsx::join(ctx.narrativedir, file)) return;
    } else {
        file = narrative::filename(name == "OleDocumt" ? narrative::Kind::Discipline
                                                       : narrative::Kind::Undergraduate,
                                   ctx.narrativestem());
    }
    box->setfile(ctx.narrativedir, file, ctx.modeldir);
}

// Each summary edit takes three grid columns (label, box, unit), so a row holds four edits. For
// example, the fifth edit starts row 1 at column 0. The stretch on column 12 keeps the boxes to
// the left.
void Tfrmxxtb::buildsummary() {
    gbSummary = new QGroupBox("学科信息汇总", this);
    gbSummary->setObjectName("gbSummary");
    auto* grid = new QGridLayout(gbSummary);
    grid->setContentsMargins(6, 4, 6, 4);
    int column = 0, row = 0;
    for (const form::EditDesc& e : form::summaryedits()) {
        auto* label = new QLabel(qs(e.caption), gbSummary);
        auto* box = new TFieldBox(*flow_, e, gbSummary);
        box->setMaximumWidth(90);
        boxes_.push_back(box);
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        if (!e.unit.empty()) grid->addWidget(new QLabel(qs(e.unit), gbSummary), row, column + 2);
        column += 3;
        if (column >= 12) {
            column = 0;
            ++row;
        }
    }
    grid->setColumnStretch(12, 1);
}

QWidget* Tfrmxxtb::builddirections(QListWidget*& list, bool bar, QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel("学科方向", panel);
    v->addWidget(title);
    list = new QListWidget(panel);
    // list refers to the member itself. After the assignment, list == lbyjfx holds only when the
    // caller passed lbyjfx, and that choice sets the object name.
    list->setObjectName(list == lbyjfx ? "lbyjfx" : "lbfx");
    list->setMinimumWidth(160);
    v->addWidget(list, 1);
    if (bar) {
        auto* buttons = new QGridLayout;
        QPushButton* add = button("bitAddyjfx", "增加学科方向", panel);
        QPushButton* del = button("bitDelyjfx", "删除学科方向", panel);
        QPushButton* rename = button("bitUpdateyjfx", "修改方向名称", panel);
        QPushButton* up = button("btfxMoveUp", "上移", panel);
        QPushButton* down = button("btfxMoveDown", "下移", panel);
        buttons->addWidget(add, 0, 0);
        buttons->addWidget(rename, 0, 1);
        buttons->addWidget(del, 1, 0);
        auto* moves = new QHBoxLayout;
        moves->addWidget(up);
        moves->addWidget(down);
        buttons->addLayout(moves, 1, 1);
        v->addLayout(buttons);
        // Wraps a flow operation so that pending edits are committed first. A commit that fails
        // cancels the operation.
        auto run = [this](void (form::FormFlow::*op)()) {
            return [this, op] {
                if (!commitall()) return;
                (flow_.get()->*op)();
            };
        };
        connect(add, &QPushButton::clicked, this, run(&form::FormFlow::adddirection));
        connect(rename, &QPushButton::clicked, this, run(&form::FormFlow::renamedirection));
        // The box is cleared before deletion and reloaded afterwards, when it follows the new
        // selection or becomes empty.
        connect(del, &QPushButton::clicked, this, [this] {
            if (!commitall()) return;
            // The direction's narrative file goes with it: the box lets go of it first.
            if (TNarrativeBox* box = narrativebox("olefx")) box->clear();
            flow_->deletedirection();
            loadnarrative("olefx");
        });
        connect(up, &QPushButton::clicked, this, [this] {
            if (commitall()) flow_->movedirection(true);
        });
        connect(down, &QPushButton::clicked, this, [this] {
            if (commitall()) flow_->movedirection(false);
        });
    }
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Ignored while refreshdirections fills the list itself, and for row -1, which a cleared
        // list reports.
        if (syncing_ || row < 0) return;
        if (!commitall() || !flow_->selectdirection(row)) {
            // Both branches rebuild the list from the flow. On failure this puts the list's
            // highlight back on the flow's selection. On success it reloads the direction
            // narrative and the tab captions.
            refreshdirections(); // the selection stays where it was
            return;
        }
        refreshdirections();
    });
    return panel;
}

QWidget* Tfrmxxtb::buildblock(const form::Block& block, QWidget* parent) {
    switch (block.kind) {
    case form::Block::Grid: {
        form::GridModel* m = flow_->model(block.views.front());
        auto* g = new TFormGrid(m, parent);
        // Grids are keyed by their upper-cased view name, so grid() lookups ignore case.
        grids_[text::upper(block.views.front())] = g;
        if (block.caption.empty()) return g;
        auto* box = new QWidget(parent);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(qs(block.caption), box);
        label->setObjectName(qs("lb" + block.views.front()));
        v->addWidget(label);
        // The grid was created under parent and is moved into the captioned box here.
        g->setParent(box);
        v->addWidget(g, 1);
        return box;
    }
    case form::Block::Tabs: {
        auto* tabs = new QTabWidget(parent);
        tabs->setObjectName(qs(block.name));
        innertabs_[block.name] = tabs;
        // block.tabs is read at the same index as block.views, so it needs at least as many
        // entries.
        for (std::size_t i = 0; i < block.views.size(); ++i) {
            auto* g = new TFormGrid(flow_->model(block.views[i]), tabs);
            grids_[text::upper(block.views[i])] = g;
            tabs->addTab(g, qs(block.tabs[i]));
        }
        connect(tabs, &QTabWidget::currentChanged, this, [this] { pagechanged(); });
        return tabs;
    }
    case form::Block::Narrative:
        return buildnarrative(block.name, parent);
    case form::Block::Edits:
    case form::Block::Leader: {
        auto* box = new QGroupBox(caption(block.caption), parent);
        box->setObjectName(qs(block.name));
        auto* grid = new QGridLayout(box);
        int row = 0, column = 0;
        // Each editor takes three grid columns. Leader blocks wrap after 2 editors and other
        // blocks after 5, so the sixth edit of an Edits block starts row 1.
        const int perrow = block.kind == form::Block::Leader ? 2 : 5;
        for (const form::EditDesc& e : block.edits) {
            auto* label = new QLabel(caption(e.caption), box);
            QWidget* editor = nullptr;
            if (e.editor == form::Editor::Combo) {
                auto* combo = new TFieldCombo(*flow_, e, box);
                combos_.push_back(combo);
                editor = combo;
            } else {
                auto* field = new TFieldBox(*flow_, e, box);
                boxes_.push_back(field);
                editor = field;
            }
            grid->addWidget(label, row, column * 3);
            grid->addWidget(editor, row, column * 3 + 1);
            if (!e.unit.empty()) grid->addWidget(new QLabel(qs(e.unit), box), row, column * 3 + 2);
            if (++column >= perrow) {
                column = 0;
                ++row;
            }
        }
        return box;
    }
    }
    // Reached only for a block kind outside the cases above.
    return nullptr;
}

QWidget* Tfrmxxtb::buildsubpage(const form::SubPageDesc& sub, QWidget* parent) {
    // The sub-page scrolls where its controls do not fit a small screen (a 1280×720 laptop);
    // the page itself keeps the sub-page's name, its content lies inside the scroll area.
    auto* outer = new QWidget(parent);
    outer->setObjectName(qs(sub.name));
    // Registers the outer widget, which applylayout later removes from its tab and adds back by
    // this name.
    subpagewidgets_[sub.name] = outer;
    auto* holder = new QVBoxLayout(outer);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(outer);
    scroll->setObjectName(qs("sc" + sub.name));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The viewport and the page do not fill their background, so the background behind the form
    // shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    holder->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto* note = new QLabel(caption(sub.note), page);
    note->setObjectName(qs("lbNote_" + sub.name));
    note->setWordWrap(true);
    note->setStyleSheet("color: #1f4e9a;");
    note->setVisible(!sub.note.empty());
    notes_[sub.name] = note;
    v->addWidget(note);
    // This branch returns early. Its blocks go into the right-hand column, and the growth logic
    // below does not apply to them.
    if (sub.bar == form::RowBar::Persons) {
        // Ⅲ-2: the directions on the left, the persons of the selected one on the right.
        auto* split = new QHBoxLayout;
        split->addWidget(builddirections(lbyjfx, true, page));
        auto* right = new QVBoxLayout;
        for (const form::Block& b : sub.blocks)
            right->addWidget(buildblock(b, page), 1);
        TeGroupBox2 = new QGroupBox(page);
        TeGroupBox2->setObjectName("TeGroupBox2");
        auto* bar = new QHBoxLayout(TeGroupBox2);
        bitAddxxgg_ = button("bitAddxxgg", "添加学术骨干", TeGroupBox2);
        bitDelxxgg_ = button("bitDelxxgg", "删除学术骨干", TeGroupBox2);
        const char* hint = "您可以在选中记录的时候\r\n按住\"crtl\"来选择多行记录";
        QPushButton* up = button("TeButton7", "上移", TeGroupBox2, hint);
        QPushButton* down = button("TeButton8", "下移", TeGroupBox2, hint);
        bitSavexxgg_ = button("bitSavexxgg", "保存学术骨干", TeGroupBox2);
        bitSavexxgg_->hide();
        bar->addStretch(1);
        for (QPushButton* b : {bitAddxxgg_, bitDelxxgg_, up, down, bitSavexxgg_})
            bar->addWidget(b);
        bar->addStretch(1);
        right->addWidget(TeGroupBox2);
        split->addLayout(right, 1);
        v->addLayout(split, 1);
        // Looked up only after the blocks above have registered their grids.
        TFormGrid* persons = grid("cgXKFX_FXDTRv");
        connect(bitAddxxgg_, &QPushButton::clicked, this, [this, persons] {
            if (!commitall()) return;
            showfocus(persons, flow_->addperson(persons->selectedrows()));
        });
        connect(bitDelxxgg_, &QPushButton::clicked, this, [this, persons] {
            if (!commitall()) return;
            const auto rows = persons->selectedrows();
            // Only the first selected row is deleted. -1 is passed when nothing is selected.
            const int row = rows.empty() ? -1 : rows.front();
            showfocus(persons, flow_->deleteperson(row));
        });
        connect(up, &QPushButton::clicked, this, [this, persons] {
            if (commitall()) showfocus(persons, flow_->movepersons(persons->selectedrows(), true));
        });
        connect(down, &QPushButton::clicked, this, [this, persons] {
            if (commitall()) showfocus(persons, flow_->movepersons(persons->selectedrows(), false));
        });
        connect(bitSavexxgg_, &QPushButton::clicked, this, [this] {
            if (!commitall()) return;
            // After a successful save the model is reopened, so the grid shows the stored rows
            // again.
            if (form::savepersons(flow_->query("qxkfx_fxdtr")))
                flow_->model("cgXKFX_FXDTRv")->reopened();
        });
        return outer;
    }
    // Tab blocks, narratives and grids that accept new rows get the spare height. When none of
    // them is present, a final stretch keeps the controls at the top.
    bool grown = false;
    for (const form::Block& b : sub.blocks) {
        QWidget* w = buildblock(b, page);
        const form::GridDesc* g = b.kind == form::Block::Grid ? form::findgrid(b.views.front()) : nullptr;
        const bool grows =
            b.kind == form::Block::Tabs || b.kind == form::Block::Narrative || (g && g->canappend);
        grown = grown || grows;
        v->addWidget(w, grows ? 1 : 0);
    }
    if (!grown) v->addStretch(1);
    return outer;
}

// Page i of pcall is formpages()[i], because every page is added here in that order. importwanted,
// selectpage, showplace and pagechanged index formpages() by the tab index.
void Tfrmxxtb::buildpages() {
    pcall = new QTabWidget(this);
    pcall->setObjectName("pcall");
    for (const form::PageDesc& p : form::formpages()) {
        auto* page = new QWidget(pcall);
        page->setObjectName(qs(p.name));
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(2, 2, 2, 2);
        if (!p.subpages.empty()) {
            auto* tabs = new QTabWidget(page);
            tabs->setObjectName(qs(p.subpages));
            subpages_[p.name] = tabs;
            for (const form::SubPageDesc& s : p.pages)
                tabs->addTab(buildsubpage(s, tabs), caption(s.caption));
            connect(tabs, &QTabWidget::currentChanged, this, [this] { pagechanged(); });
            // Pages with directions get the list lbfx, without buttons, to the left of their
            // sub-page tabs.
            if (!p.directions.empty()) {
                auto* h = new QHBoxLayout;
                h->addWidget(builddirections(lbfx, false, page));
                h->addWidget(tabs, 1);
                v->addLayout(h, 1);
            } else {
                v->addWidget(tabs, 1);
            }
        }
        for (const form::Block& b : p.blocks)
            v->addWidget(buildblock(b, page), 1);
        pcall->addTab(page, qs(p.caption));
    }
    connect(pcall, &QTabWidget::currentChanged, this, [this] { pagechanged(); });
}

void Tfrmxxtb::buildbars() {
    barholder_ = new QWidget(this);
    barholder_->setObjectName("plconl");
    auto* h = new QHBoxLayout(barholder_);
    h->setContentsMargins(0, 0, 0, 0);
    // box is a reference to the member pointer, so assigning b.box sets GroupBox5, gbconl or
    // TeGroupBox1.
    struct Bar {
        QGroupBox*& box;
        const char* name;
        const char* buttons[4];
    };
    Bar bars[] = {
        {GroupBox5, "GroupBox5", {"btInsert", "bitDel", "btMoveUp", "btMovedown"}},
        {gbconl, "gbconl", {"TeButton3", "TeButton4", "TeButton9", "TeButton10"}},
        {TeGroupBox1, "TeGroupBox1", {"TeButton14", "TeButton16", "TeButton17", "TeButton18"}},
    };
    const char* texts[] = {"添加条目", "删除条目", "上移", "下移"};
    for (Bar& b : bars) {
        b.box = new QGroupBox(barholder_);
        b.box->setObjectName(b.name);
        auto* row = new QHBoxLayout(b.box);
        row->setContentsMargins(4, 2, 4, 2);
        row->addStretch(1);
        if (b.box == GroupBox5 || b.box == gbconl) {
            QPushButton* imp = button(b.box == GroupBox5 ? "bitImp1" : "btImp", "导 入", b.box);
            imp->hide();
            row->addWidget(imp);
            (b.box == GroupBox5 ? bitImp1_ : btImp) = imp;
        }
        // Button i of every bar calls rowop(i): 0 inserts, 1 deletes, 2 moves up, 3 moves down.
        // Only the move buttons get the hint.
        for (int i = 0; i < 4; ++i) {
            QPushButton* btn = button(b.buttons[i], texts[i], b.box, i >= 2 ? kMoveHint : nullptr);
            row->addWidget(btn);
            connect(btn, &QPushButton::clicked, this, [this, i] { rowop(i); });
        }
        row->addStretch(1);
        h->addWidget(b.box);
        // Every bar starts hidden. pagechanged decides which one is shown.
        b.box->hide();
    }
}

void Tfrmxxtb::buildwaitpanel() {
    plwt = new QWidget(this);
    plwt->setObjectName("plwt");
    plwt->setAutoFillBackground(true);
    plwt->setStyleSheet("#plwt { border: 1px solid #7a8ca8; background: #f4f6fa; }");
    auto* v = new QVBoxLayout(plwt);
    lbMess = new QLabel("请稍候，正在上传数据文件", plwt);
    lbMess->setObjectName("lbMess");
    pb = new QProgressBar(plwt);
    pb->setObjectName("pb");
    pb->setMaximum(50);
    v->addWidget(lbMess);
    v->addWidget(pb);
    plwt->resize(360, 70);
    plwt->hide();
}

// ---- lookups ----------------------------------------------------------------------------------

TFormGrid* Tfrmxxtb::grid(const std::string& view) const {
    auto it = grids_.find(text::upper(view));
    return it == grids_.end() ? nullptr : it->second;
}

TFormGrid* Tfrmxxtb::currentgrid() const {
    return grid(flow_->currentview());
}

// Returns the first box whose object name matches, or null. Combos are not searched.
TFieldBox* Tfrmxxtb::fieldbox(const std::string& name) const {
    for (TFieldBox* b : boxes_)
        if (b->objectName() == qs(name)) return b;
    return nullptr;
}

bool Tfrmxxtb::importwanted() const {
    const form::SubPageDesc* s = nullptr;
    // Pages without sub-pages have no entry in subpages_, so the answer there is false.
    if (auto it = subpages_.find(form::formpages()[static_cast<std::size_t>(pcall->currentIndex())].name);
        it != subpages_.end() && it->second->currentWidget())
        s = form::findsubpage(it->second->currentWidget()->objectName().toStdString());
    return s && s->import;
}

// Page captions are tried first, by prefix. After that come sub-page captions and tooltips. The
// first match wins, and on a sub-page match both tab levels are switched.
bool Tfrmxxtb::selectpage(const std::string& text) {
    const QString want = qs(text);
    for (int p = 0; p < pcall->count(); ++p) {
        if (pcall->tabText(p).startsWith(want)) {
            pcall->setCurrentIndex(p);
            return true;
        }
    }
    for (int p = 0; p < pcall->count(); ++p) {
        auto it = subpages_.find(form::formpages()[static_cast<std::size_t>(p)].name);
        if (it == subpages_.end()) continue;
        QTabWidget* tabs = it->second;
        for (int s = 0; s < tabs->count(); ++s) {
            if (tabs->tabText(s).startsWith(want) || tabs->tabToolTip(s).startsWith(want)) {
                pcall->setCurrentIndex(p);
                tabs->setCurrentIndex(s);
                return true;
            }
        }
    }
    return false;
}

// Switches only the inner tab widgets that contain the grid. A grid outside any tab widget still
// returns true, and the page itself is not changed.
bool Tfrmxxtb::selectgrid(const std::string& view) {
    TFormGrid* g = grid(view);
    if (!g) return false;
    for (auto& [name, tabs] : innertabs_) {
        const int i = tabs->indexOf(g);
        if (i >= 0) tabs->setCurrentIndex(i);
    }
    return true;
}

// ---- places -------------------------------------------------------------------------------------

namespace {

long long wholenumber(const std::string& s) {
    // atoll gives 0 for text that is not a number, and showplace treats 0 as "no row".
    return std::atoll(text::trim(s).c_str());
}

} // namespace

// Resolves a place in a fixed order: a summary box first, then the direction the place belongs to,
// then the first listed place whose sub-page is present. It returns false when the form is not
// open, a commit fails, the direction switch fails or no place fits.
bool Tfrmxxtb::showplace(const std::string& table, const std::string& field, long long fxnm,
                         long long dtrnm, long long row) {
    if (!flow_->isopen() || !commitall()) return false;
    // The summary box sits above every page.
    if (const std::string box = form::summaryplace(table, field); !box.empty()) {
        if (TFieldBox* b = fieldbox(box)) b->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // fxnm 0 keeps the current direction, and so does a number that is not in the list.
    if (fxnm != 0) {
        const form::Directions& dirs = flow_->directions();
        const int index = dirs.indexof(fxnm);
        if (index >= 0 && index != dirs.selected()) {
            const bool switched = flow_->selectdirection(index);
            refreshdirections();
            if (!switched) return false;
        }
    }
    for (const form::Place& p : form::placesof(table, field)) {
        // Sub-pages the category hides hold no place.
        QTabWidget* tabs = nullptr;
        int tab = -1;
        if (!p.subpage.empty()) {
            // For a page without sub-pages, operator[] yields null. tab then stays -1 and the
            // place is skipped.
            tabs = subpages_[form::formpages()[static_cast<std::size_t>(p.page)].name];
            // A sub-page hidden by applylayout is in no tab, so indexOf gives -1.
            tab = tabs ? tabs->indexOf(subpagewidgets_[p.subpage]) : -1;
            if (tab < 0) continue;
        }
        pcall->setCurrentIndex(p.page);
        if (tabs) tabs->setCurrentIndex(tab);
        if (!p.view.empty()) selectgrid(p.view);
        // Called explicitly because the index changes above may emit nothing when the tabs are
        // already in place.
        pagechanged();
        if (!p.edit.empty()) {
            if (TFieldBox* box = fieldbox(p.edit)) box->setFocus(Qt::OtherFocusReason);
            else if (auto* combo = findChild<TFieldCombo*>(qs(p.edit)))
                combo->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (!p.widget.empty()) {
            if (QWidget* w = findChild<QWidget*>(qs(p.widget))) w->setFocus(Qt::OtherFocusReason);
            return true;
        }
        TFormGrid* g = grid(p.view);
        if (!g) return true;
        form::GridModel* m = g->gridmodel();
        // The row: a person by its number, any other row by its order number.
        const bool person = dtrnm != 0 && text::iequals(m->desc().table, "XM_SH_XKFX_FXDTR");
        std::string key = person ? "dtrnm" : m->list().ordercolumn;
        if (key.empty()) key = "xh";
        const long long want = person ? dtrnm : row;
        int target = -1;
        // With nothing to find (0), no row is selected and the grid only gets focus.
        if (want != 0)
            for (int r = 0; r < m->rowCount() && target < 0; ++r)
                if (wholenumber(m->rowvalues(r)(key)) == want) target = r;
        int column = field.empty() ? -1 : m->section(field);
        // An empty or unknown field falls back to column 0.
        if (column < 0) column = 0;
        if (target >= 0 && column < m->columnCount()) {
            const QModelIndex index = m->index(target, column);
            g->setCurrentIndex(index);
            g->scrollTo(index);
        }
        g->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// ---- layout of the category -------------------------------------------------------------------

void Tfrmxxtb::applylayout() {
    // Empties each sub-page tab widget and adds back only the visible sub-pages, in layout order.
    // Hidden ones stay as hidden children and have no tab. l.pages is indexed in parallel with
    // formpages(). The blocker stops currentChanged from each removeTab, and syncing_ stops any
    // other handler from reaching pagechanged meanwhile.
    const form::FormLayout& l = flow_->layout();
    const auto& pages = form::formpages();
    syncing_ = true;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        auto it = subpages_.find(pages[p].name);
        if (it == subpages_.end()) continue;
        QTabWidget* tabs = it->second;
        const QSignalBlocker block(tabs);
        while (tabs->count() > 0)
            tabs->removeTab(0);
        for (const form::SubPageLayout& s : l.pages[p]) {
            QWidget* w = subpagewidgets_[s.name];
            if (!s.visible) {
                w->hide();
                continue;
            }
            const int i = tabs->addTab(w, caption(s.caption));
            tabs->setTabToolTip(i, caption(s.hint));
            // operator[] yields null for a name without a note, which the test skips.
            if (QLabel* note = notes_[s.name]) {
                note->setText(caption(s.note));
                note->setVisible(!s.note.empty());
            }
        }
        tabs->setCurrentIndex(0);
    }
    syncing_ = false;
}

// The lists are rebuilt under syncing_, so setCurrentRow does not re-enter the currentRowChanged
// handler. A selection of -1 leaves no row highlighted.
void Tfrmxxtb::refreshdirections() {
    const form::Directions& dirs = flow_->directions();
    syncing_ = true;
    for (QListWidget* list : {lbyjfx, lbfx}) {
        if (!list) continue;
        list->clear();
        for (const form::Direction& d : dirs.items())
            list->addItem(qs(d.name));
        list->setCurrentRow(dirs.selected());
    }
    syncing_ = false;
    const bool selected = dirs.selected() >= 0;
    loadnarrative("olefx");
    // TeButton11 is the edit button of the direction narrative. It is hidden while no direction is
    // selected.
    if (auto* b = findChild<QPushButton*>("TeButton11")) b->setVisible(selected);
    for (QPushButton* b : {bitAddxxgg_, bitDelxxgg_})
        if (b) b->setEnabled(selected);
    // Every button in the persons bar, including the move buttons, works only while a direction is
    // selected.
    if (TeGroupBox2)
        for (QPushButton* b : TeGroupBox2->findChildren<QPushButton*>())
            b->setEnabled(selected);
    // The Ⅳ sub-pages carry the number of the selected direction.
    if (QTabWidget* tabs = subpages_["tsXKFX"]) {
        const form::FormLayout& l = flow_->layout();
        for (int i = 0; i < tabs->count(); ++i) {
            const std::string name = tabs->widget(i)->objectName().toStdString();
            const form::SubPageLayout* s = l.subpage(name);
            if (!s) continue;
            // directioncaption gets a 1-based number: the first direction (index 0) is numbered 1.
            tabs->setTabText(i, caption(selected ? form::directioncaption(s->caption, dirs.selected() + 1)
                                                 : s->caption));
        }
    }
}

void Tfrmxxtb::refreshfields() {
    for (TFieldBox* b : boxes_)
        if (!b->hasFocus()) b->reload();
    for (TFieldCombo* c : combos_)
        c->reload();
}

// Works out the current page, sub-page and view, then tells the flow. The view is the sub-page's
// default unless a tabbed grid block supplies its active tab's view. The method also picks the row
// bar and loads the narrative of the page being shown.
void Tfrmxxtb::pagechanged() {
    if (syncing_) return;
    const int page = pcall->currentIndex();
    if (page < 0) return;
    const form::PageDesc& desc = form::formpages()[static_cast<std::size_t>(page)];
    const form::SubPageDesc* sub = nullptr;
    QTabWidget* tabs = nullptr;
    if (auto it = subpages_.find(desc.name); it != subpages_.end()) {
        tabs = it->second;
        if (tabs->currentWidget())
            sub = form::findsubpage(tabs->currentWidget()->objectName().toStdString());
    }
    std::string view = sub ? sub->current : std::string();
    // On a sub-page with tabbed grids the active tab's grid is the current list.
    if (sub)
        for (const form::Block& b : sub->blocks)
            if (b.kind == form::Block::Tabs)
                if (QTabWidget* inner = innertabs_[b.name]; inner && inner->currentIndex() >= 0)
                    view = b.views[static_cast<std::size_t>(inner->currentIndex())];
    // Page Ⅵ: only the active sub-page shows its full caption.
    if (desc.name == "tsRCPY" && tabs) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The tab tooltip, filled from the layout hint by applylayout, is treated as the full
            // caption.
            const QString full = tabs->tabToolTip(i);
            tabs->setTabText(i, i == tabs->currentIndex()
                                    ? full
                                    : qs(form::shortcaption(full.toStdString())));
        }
    }
    // The row bar of the sub-page.
    form::RowBar bar = sub ? sub->bar : form::RowBar::None;
    if (view == "cgvXKFX_DTRXS") bar = form::RowBar::None; // the supervision rows per year
    // General shows GroupBox5 with its move buttons. GeneralNoMove shows GroupBox5 without them.
    // Leader and Undergraduate show their own bar.
    const bool general = bar == form::RowBar::General || bar == form::RowBar::GeneralNoMove;
    GroupBox5->setVisible(general);
    for (const char* name : {"btMoveUp", "btMovedown"})
        GroupBox5->findChild<QPushButton*>(name)->setVisible(bar == form::RowBar::General);
    gbconl->setVisible(bar == form::RowBar::Leader);
    TeGroupBox1->setVisible(bar == form::RowBar::Undergraduate);
    barholder_->setVisible(general || bar == form::RowBar::Leader ||
                           bar == form::RowBar::Undergraduate);
    // The flow learns the new view before any narrative is loaded.
    flow_->pagechanged(page, sub ? sub->name : std::string(), view);
    if (desc.name == "tsXKJJ") loadnarrative("OleDocumt");
    if (sub && sub->name == "tsRCPY_BKSPY") loadnarrative("olebk");
}

// ---- events -----------------------------------------------------------------------------------

void Tfrmxxtb::showfocus(TFormGrid* g, const form::GridFocus& f) {
    if (!g) return;
    // A selection is applied only when the flow reports a focus row or selected rows. The grid
    // gets focus in every case.
    if (f.focus >= 0 || !f.selected.empty()) g->selectrows(f.selected, f.focus);
    g->setFocus();
}

// Stops at the first failure, so later editors stay uncommitted. Only grids with an open editor
// and only the focused field box are committed.
bool Tfrmxxtb::commitall() {
    for (auto& [view, g] : grids_)
        if (g->openeditor() && !g->commitediting()) return false;
    for (TFieldBox* b : boxes_)
        if (b->hasFocus() && !b->commit()) return false;
    // A narrative edited in place is stored first (the bar's buttons take no focus from it).
    for (auto& [name, box] : narratives_)
        if (box->editinginplace() && !box->leave()) return false;
    return true;
}

void Tfrmxxtb::rowop(int op) {
    TFormGrid* g = currentgrid();
    if (!g || !commitall()) return;
    form::GridFocus f;
    switch (op) {
    case 0:
        f = flow_->insertrow(g->selectedrows(), g->currentIndex().row());
        break;
    case 1:
        f = flow_->deleterows(g->selectedrows());
        // After a deletion the old selection no longer exists, so only the focus row is applied.
        if (f.changed) f.selected.clear();
        break;
    case 2:
    case 3:
        f = flow_->moverows(g->selectedrows(), op == 2);
        break;
    }
    showfocus(g, f);
}

void Tfrmxxtb::progress(int mode, const QString& text, int count) {
    // Mode 1 centres the wait panel before ui::showprogress runs.
    if (mode == 1) placebars();
    ui::showprogress(this, mode, text.toStdString(), count);
}

void Tfrmxxtb::placebars() {
    // Centres the panel. For example, a width of 1000 and a panel width of 360 give x = 320.
    if (plwt) plwt->move((width() - plwt->width()) / 2, (height() - plwt->height()) / 2);
}

void Tfrmxxtb::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placebars();
}

// Runs only on the first showing. In unit mode it hides the export, import and print commands and
// 填报另一学科, and turns 退出 into 返回.
void Tfrmxxtb::FormShow() {
    if (unitmode_) {
        for (const char* name : {"brPrint", "btExport", "btchosefile"})
            if (auto it = commands_.find(name); it != commands_.end()) it->second->hide();
        bttb->hide();
        setWindowTitle("学科信息修改");
        btExit->setText("返回");
    }
    settheme(this);
    pcall->setCurrentIndex(0);
    if (auto* first = subpages_["tsJBQK"]) first->setCurrentIndex(0);
    flow_->setmodified(false);
}

void Tfrmxxtb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    int expected = 0;
    // The first showing runs FormShow and moves the state from 0 to 1, waking any waiter. Later
    // showings find 1 and skip both.
    if (shown_->load() == 0) FormShow();
    if (shown_->compare_exchange_strong(expected, 1)) shown_->notify_all();
}

void Tfrmxxtb::bttbClick() {
    // Counted and signalled before the commit, so a press is recorded even when the commit fails.
    ++bttbpresses;
    emit bttbpressed();
    if (!commitall()) return;
    const form::FormFlow::Choice c = flow_->bttbClick([this](TCurrentApplication& a) {
        TDisciplineChoice choice;
        const TLoginSession& login = flow_->context().login;
        // The callback returns false when the discipline chooser is cancelled. Otherwise it copies
        // the choice into the application.
        if (!TDlgxkchose::execute(dm_.DbModel, login.xmbh, login.xxdm, choice, this))
            return false;
        copydisciplinechoice(choice, a);
        return true;
    });
    if (c == form::FormFlow::Choice::Terminate) endprogram();
}

void Tfrmxxtb::btSaveClick() {
    if (!commitall()) return;
    flow_->btSaveClick(form::FormFlow::SaveFrom::Button);
}

void Tfrmxxtb::btExitClick() {
    if (!commitall()) return;
    if (!flow_->btExitClick()) return;
    // Set before closing, so closeEvent accepts without asking again.
    closing_ = true;
    if (unitmode_) {
        // Back to the unit window, maximised.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
            QMdiArea* area = sub->mdiArea();
            sub->close();
            // After the form's subwindow closes, whichever subwindow becomes active is maximised.
            if (area && area->activeSubWindow()) area->activeSubWindow()->showMaximized();
        } else {
            close();
        }
        return;
    }
    endprogram();
}

void Tfrmxxtb::closeEvent(QCloseEvent* event) {
    // An exit already confirmed, or a termination in progress, closes without further checks.
    if (closing_ || terminaterequested()) {
        event->accept();
        return;
    }
    // In unit mode, closing only refreshes the unit list and never asks.
    if (unitmode_) {
        if (refreshunitlist_) refreshunitlist_();
        event->accept();
        return;
    }
    // Otherwise the close needs both the commit and the flow's closequery, and either one can keep
    // the window open.
    if (!commitall() || !flow_->closequery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
    endprogram();
}

void Tfrmxxtb::endprogram() {
    // Set first, so that a close caused by the termination passes closeEvent.
    closing_ = true;
    requestterminate();
}
