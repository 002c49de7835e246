/*
 * Shows a narrative either as its laid-out pages, or as plain text in an editor while it is edited
 * in place, or as a message when the file cannot be read. TNarrativeView stacks three widgets: a
 * scroll area holding TDocumentPages (which paints each page of a doc::Layout white on grey,
 * scaled to its width), the TNarrativeEditor and the message label. load builds the layout and
 * scrolls to the text's top margin. beginEdit puts the editor on a document it does not own, and
 * endEdit switches back and returns the editor to its placeholder. The editor losing focus is
 * passed on as editorLeft.
 */
#include "client/gui/narrative/narrativeview.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"

#include <QFocusEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// ---- editor -------------------------------------------------------------------------------

TNarrativeEditor::TNarrativeEditor(QWidget* parent) : QTextEdit(parent) {
    // Only plain text is kept, and Tab inserts a tab character instead of moving the focus.
    setAcceptRichText(false);
    setTabChangesFocus(false);
}

// Anything without text, such as a dropped image alone, is refused.
bool TNarrativeEditor::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void TNarrativeEditor::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    QString text = source->text();
    // CRLF is replaced before lone CR so one Windows line break becomes a single newline:
    // "a\r\nb\rc" ends as "a\nb\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    textCursor().insertText(text);
}

void TNarrativeEditor::showText(QTextDocument* text) {
    // setDocument hands the editor's wrap mode to the document, so the mode is taken first.
    setWordWrapMode(text->defaultTextOption().wrapMode());
    setDocument(text);
}

void TNarrativeEditor::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    // A menu or a popup of the editor itself is no leaving.
    if (event->reason() != Qt::PopupFocusReason) emit focusLost();
}

// ---- pages --------------------------------------------------------------------------------

namespace {
constexpr int kGap = 8; // pixels between pages
}

TDocumentPages::TDocumentPages(QWidget* parent) : QWidget(parent) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height follows width, so the scroll area can give the pages their full height for the width
    // it allows.
    p.setHeightForWidth(true);
    setSizePolicy(p);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC8, 0xC8, 0xC8));
    setPalette(pal);
}

void TDocumentPages::setLayout(std::shared_ptr<const doc::Layout> layout) {
    layout_ = std::move(layout);
    updateGeometry();
    // With a resizable scroll area the widget would otherwise be squeezed to the viewport; the
    // minimum keeps every page's full height scrollable.
    setMinimumHeight(heightForWidth(width()));
    update();
}

double TDocumentPages::scale(int width) const {
    if (!layout_) return 1;
    const double pageUnits = layout_->pageSetup().width * doc::Layout::unitsPerPoint;
    // A 632-pixel widget and a 612-point page with unitsPerPoint 1 give (632 − 16) / 612 ≈ 1.0.
    // The 0.05 floor keeps a very narrow widget from a zero or negative scale.
    return std::max(0.05, (width - 2.0 * kGap) / pageUnits);
}

int TDocumentPages::heightForWidth(int width) const {
    if (!layout_) return 0;
    const double s = scale(width);
    const double pageH = layout_->pageSetup().height * doc::Layout::unitsPerPoint * s;
    // Each page takes its height plus one gap, and one more gap closes the bottom: three 100-pixel
    // pages need 3 × 108 + 8 = 332 pixels.
    return static_cast<int>(layout_->pageCount() * (pageH + kGap) + kGap);
}

int TDocumentPages::texttop() const {
    if (!layout_) return 0;
    const double top = layout_->pageSetup().top * doc::Layout::unitsPerPoint * scale(width());
    // The page begins a gap below the top: that much of its margin stays in view.
    return static_cast<int>(top);
}

// The preferred size is 480 pixels wide, with the height those pages need at that width.
QSize TDocumentPages::sizeHint() const { return QSize(480, heightForWidth(480)); }

void TDocumentPages::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMinimumHeight(heightForWidth(width()));
    emit resized();
}

void TDocumentPages::paintEvent(QPaintEvent*) {
    if (!layout_) return;
    QPainter painter(this);
    const double s = scale(width());
    const double pageW = layout_->pageSetup().width * doc::Layout::unitsPerPoint * s;
    const double pageH = layout_->pageSetup().height * doc::Layout::unitsPerPoint * s;
    for (int p = 1; p <= layout_->pageCount(); ++p) {
        // Page p starts below p − 1 earlier pages and their gaps: with pageH 100, page 2 starts at
        // y = 8 + 108 = 116.
        const QRectF page(kGap, kGap + (p - 1) * (pageH + kGap), pageW, pageH);
        painter.fillRect(page, Qt::white);
        painter.save();
        painter.translate(page.topLeft());
        // The layout paints in its own units, so the page's origin and scale are applied here and
        // undone afterwards, letting each page start from the plain painter.
        painter.scale(s, s);
        layout_->paintPage(painter, p);
        painter.restore();
    }
}

// ---- the box ------------------------------------------------------------------------------

TNarrativeView::TNarrativeView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    scroll_ = new QScrollArea(stack_);
    scroll_->setWidgetResizable(true);
    pages_ = new TDocumentPages(scroll_);
    scroll_->setWidget(pages_);
    editor_ = new TNarrativeEditor(stack_);
    editor_->setObjectName(QStringLiteral("narrativeEditor"));
    placeholder_ = new QTextDocument(editor_);
    editor_->setDocument(placeholder_);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("narrativeMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(scroll_);
    stack_->addWidget(editor_);
    stack_->addWidget(message_);
    layout->addWidget(stack_);
    // Passed on so the owning box can finish an in-place edit when the user leaves the editor.
    connect(editor_, &TNarrativeEditor::focusLost, this, &TNarrativeView::editorLeft);
    // The pages' height (and, with a scroll bar, their width) is known only once the scroll
    // area has laid them out; once the user scrolls, the box stays where the user put it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TNarrativeView::scrolltotext);
    connect(pages_, &TDocumentPages::resized, this, &TNarrativeView::scrolltotext);
    // Any scroll action by the user stops the automatic scrolling to the text until the next load.
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { totext_ = false; });
}

void TNarrativeView::scrolltotext() {
    if (!totext_) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int target = pages_->texttop();
    // If the pages are shorter than the margin offset, the bar's maximum is used instead.
    bar->setValue(std::min(target, bar->maximum()));
}

bool TNarrativeView::load(const std::string& path) {
    // Clearing first ends any edit and drops the old error, so a missing file leaves empty pages
    // rather than an old message.
    clear();
    path_ = path;
    const std::string file = fsx::resolvePath(path);
    if (!fsx::isRegularFile(file)) return false;
    try {
        auto d = doc::Document::open(file);
        pages_->setLayout(std::make_shared<const doc::Layout>(d));
        // The flag stays set so later range changes and resizes keep the text's top in view.
        totext_ = true;
        scrolltotext();
        return true;
    } catch (const std::exception& e) {
        writelog("显示简介失败：" + file + "：" + e.what());
        error_ = e.what();
        message_->setText(QString::fromStdString(error_));
        stack_->setCurrentWidget(message_);
        return false;
    }
}

void TNarrativeView::clear() {
    endEdit();
    pages_->setLayout(nullptr);
    totext_ = false;
    path_.clear();
    error_.clear();
    stack_->setCurrentWidget(scroll_);
}

int TNarrativeView::pageCount() const {
    return pages_->documentLayout() ? pages_->documentLayout()->pageCount() : 0;
}

void TNarrativeView::beginEdit(QTextDocument* text) {
    editor_->showText(text);
    stack_->setCurrentWidget(editor_);
    editor_->setFocus(Qt::OtherFocusReason);
}

void TNarrativeView::endEdit() {
    if (!editing()) return;
    // An edit begun on a file that failed to load goes back to its message, not to empty pages.
    stack_->setCurrentWidget(error_.empty() ? static_cast<QWidget*>(scroll_) : message_);
    // The session owns the text; the editor must not keep a pointer to it.
    editor_->setDocument(placeholder_);
}

// The box counts as editing exactly while the editor is the visible widget of the stack.
bool TNarrativeView::editing() const { return stack_->currentWidget() == editor_; }
