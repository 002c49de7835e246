/*
 * Builds the modal edit window around a WordEditSession: the editor works directly on the
 * session's QTextDocument, the toolbar's toggles and size list change character formats through
 * applyToSelection, and the alignment actions set the paragraph alignment. Each content change
 * restarts a single-shot timer, so updateCounts runs once, 300 ms after typing pauses, and turns
 * the count line red on an error, too many words or more than one page. FormShow must run before
 * exec: it opens the session and fills the editor, and a false return means the window is never
 * shown. The close box, Escape, "取消" and "关闭" all reach close(), so closeEvent decides with the
 * session whether the window may go.
 */
#include "client/gui/narrative/ufrmWordEdit.h"

#include "client/gui/session/theme.h"
#include "client/gui/narrative/narrativeview.h"
#include "ui/widgets/screenfit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Chinese size names and their points, as word processors offer them.
const std::pair<const char*, double> kSizes[] = {
    {"三号", 16}, {"小三", 15}, {"四号", 14}, {"小四", 12}, {"五号", 10.5}, {"小五", 9}};

} // namespace

TfrmWordEdit::TfrmWordEdit(const std::string& filename, QWidget* parent)
    : QDialog(parent), session_(filename) {
    setObjectName(QStringLiteral("frmWordEdit"));
    setWindowTitle(QStringLiteral("文件编辑"));
    ui::fittoscreen(this, {760, 820});

    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("文件"));
    actClose = file->addAction(QStringLiteral("关闭"));
    connect(actClose, &QAction::triggered, this, &TfrmWordEdit::btnCloseClick);

    OleDocumt = new TNarrativeEditor(this);
    OleDocumt->setObjectName(QStringLiteral("OleDocumt"));
    // The editor works on the session's own document, not a copy: what is typed is exactly what
    // the session counts and saves, which is also why the destructor removes the editor first.
    OleDocumt->setDocument(&session_.text());

    auto* tools = new QToolBar(this);
    // Each toggle adds an action whose click hands its format change to applyToSelection; the
    // change is captured by value because the connection outlives this constructor.
    auto toggle = [&](const QString& text, auto change) {
        QAction* a = tools->addAction(text);
        connect(a, &QAction::triggered, this, [this, change] { applyToSelection(change); });
        return a;
    };
    QFont boldFont;
    boldFont.setBold(true);
    toggle(QStringLiteral("粗体"), [](QTextCharFormat& f) {
        // Any weight from DemiBold up counts as bold, so semi-bold text turns normal just as bold
        // text does, and lighter text turns bold.
        f.setFontWeight(f.fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    })->setFont(boldFont);
    toggle(QStringLiteral("斜体"), [](QTextCharFormat& f) { f.setFontItalic(!f.fontItalic()); });
    toggle(QStringLiteral("下划线"),
           [](QTextCharFormat& f) { f.setFontUnderline(!f.fontUnderline()); });
    cbSize = new QComboBox(tools);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    for (const auto& [name, pt] : kSizes) cbSize->addItem(QString::fromUtf8(name), pt);
    // Index 3 preselects 小四, 12 pt, the fourth entry of kSizes.
    cbSize->setCurrentIndex(3);
    tools->addWidget(cbSize);
    // activated fires only on a user's pick, so setting the index above applies no size to the
    // text.
    connect(cbSize, &QComboBox::activated, this, [this](int index) {
        const double pt = cbSize->itemData(index).toDouble();
        applyToSelection([pt](QTextCharFormat& f) { f.setFontPointSize(pt); });
    });
    tools->addSeparator();
    const std::pair<const char*, Qt::Alignment> aligns[] = {{"左对齐", Qt::AlignLeft},
                                                            {"居中", Qt::AlignHCenter},
                                                            {"右对齐", Qt::AlignRight},
                                                            {"两端对齐", Qt::AlignJustify}};
    for (const auto& [name, align] : aligns) {
        QAction* a = tools->addAction(QString::fromUtf8(name));
        // A named copy the lambda can capture by value, one per alignment.
        const Qt::Alignment al = align;
        connect(a, &QAction::triggered, this, [this, al] {
            OleDocumt->setAlignment(al);
            OleDocumt->setFocus();
        });
    }

    lbCounts = new QLabel(this);
    lbCounts->setObjectName(QStringLiteral("lbCounts"));
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("取消"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Never shown: clicking it is how a successful save accepts the dialog.
    btinvisbleok = new QPushButton(QStringLiteral("OK"), this);
    btinvisbleok->setObjectName(QStringLiteral("btinvisbleok"));
    btinvisbleok->setVisible(false);
    connect(btinvisbleok, &QPushButton::clicked, this, &QDialog::accept);
    // The save runs when the mouse button is released, as the button's own click does.
    connect(btnSave, &QPushButton::clicked, this, &TfrmWordEdit::btnSaveMouseUp);
    connect(btnClose, &QPushButton::clicked, this, &TfrmWordEdit::btnCloseClick);
    // Neither button becomes the default when focused, so Enter presses neither.
    btnSave->setAutoDefault(false);
    btnClose->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbCounts, 1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu);
    layout->addWidget(tools);
    layout->addWidget(OleDocumt, 1);
    layout->addLayout(buttons);

    // Restarted on every contentsChanged: a burst of typing yields one recount, 300 ms after the
    // last change.
    countTimer_ = new QTimer(this);
    countTimer_->setSingleShot(true);
    countTimer_->setInterval(300);
    connect(countTimer_, &QTimer::timeout, this, &TfrmWordEdit::updateCounts);
    connect(&session_.text(), &QTextDocument::contentsChanged, countTimer_,
            qOverload<>(&QTimer::start));
}

// The editor shows the session's document, which goes before the window's children do: the
// editor goes first, so a focus change while the window closes finds no document gone.
TfrmWordEdit::~TfrmWordEdit() {
    delete OleDocumt;
}

// Only after the session opens is the text shown, the cursor put at its end and the counts filled;
// a failed open leaves the editor as built.
bool TfrmWordEdit::FormShow() {
    settheme(this);
    if (!session_.open()) return false;
    OleDocumt->showText(&session_.text());
    OleDocumt->moveCursor(QTextCursor::End);
    updateCounts();
    return true;
}

// False both when the file cannot be opened and when the window closes without a save.
bool TfrmWordEdit::edit(const std::string& filename, QWidget* parent) {
    TfrmWordEdit w(filename, parent);
    if (!w.FormShow()) return false;
    w.exec();
    return w.saved();
}

void TfrmWordEdit::updateCounts() {
    // Stopping the timer drops a recount still pending, since this call does the work now.
    countTimer_->stop();
    if (!session_.isopen()) return;
    const auto c = session_.counts();
    const int limit = session_.limit();
    // With a limit of 1000, the line turns red above 1000 + kWordTolerance words, on a second
    // page, or on any error.
    const bool over =
        !c.error.empty() || c.words > limit + narrative::kWordTolerance || c.pages > 1;
    if (!c.error.empty())
        lbCounts->setText(QString::fromStdString(c.error));
    else
        // The words of the text shown here; the limit is held on the whole document (the
        // template's heading included), which the tolerance above the limit allows for.
        lbCounts->setText(QStringLiteral("字数：%1（限%2字）  页数：%3（限1页）")
                              .arg(doc::countWords(session_.text().toPlainText().toStdString()))
                              .arg(limit)
                              .arg(c.pages));
    lbCounts->setStyleSheet(over ? QStringLiteral("color:#c00000") : QString());
}

// The change starts from the format at the cursor, so a toggle flips what the cursor's position
// shows: on a mixed selection whose cursor stands in bold text, the whole selection becomes
// normal. The result goes into the selection, if any, and into the editor's current format, so
// text typed next takes it too.
void TfrmWordEdit::applyToSelection(const std::function<void(QTextCharFormat&)>& change) {
    QTextCursor cursor = OleDocumt->textCursor();
    QTextCharFormat f = cursor.charFormat();
    change(f);
    if (cursor.hasSelection()) cursor.mergeCharFormat(f);
    OleDocumt->mergeCurrentCharFormat(f);
    OleDocumt->setFocus();
}

void TfrmWordEdit::btnSaveMouseUp() {
    using R = narrative::WordEditSession::SaveResult;
    const R r = session_.save();
    // The counts are refreshed whatever the result, so a refused save shows why.
    updateCounts();
    if (r == R::Saved || r == R::Unchanged) {
        // Set before the hidden button accepts, so a close that follows is let through by
        // closeEvent without asking the session.
        closing_ = true;
        btinvisbleok->click();
    } else {
        OleDocumt->setFocus(); // back to editing
    }
}

void TfrmWordEdit::btnCloseClick() { close(); }

void TfrmWordEdit::reject() {
    // Escape and the close box go through the same question as "取消".
    close();
}

void TfrmWordEdit::closeEvent(QCloseEvent* event) {
    // The first close let through sets closing_, so later close events pass without consulting the
    // session again. The result is set only if the dialog is not already Accepted: Accepted when
    // the session saved, Rejected otherwise. A refused close keeps the window open and returns the
    // focus to the editor.
    if (closing_ || session_.closerequested()) {
        closing_ = true;
        event->accept();
        if (result() != QDialog::Accepted) done(session_.saved() ? Accepted : Rejected);
    } else {
        event->ignore();
        OleDocumt->setFocus();
    }
}
