#pragma once
// The narrative box of a form page: shows a narrative read-only as the pages of the system's
// one layout (what the PDF and the printout show), and, while it is edited in place, an
// editor on the narrative's own text.
#include "doc/docx.h"

#include <QScrollArea>
#include <QTextEdit>

#include <memory>
#include <string>

class QStackedWidget;

// A rich-text editor that takes pasted and dropped text as plain text in the current format:
// what reaches a narrative is always text the document can hold.
class TNarrativeEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit TNarrativeEditor(QWidget* parent = nullptr);
    // Edits `text`, wrapping its lines as the text's default option says.
    void showText(QTextDocument* text);
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

signals:
    void focusLost();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// The pages of a laid-out document, scaled to the widget's width.
class TDocumentPages : public QWidget {
    Q_OBJECT
public:
    explicit TDocumentPages(QWidget* parent = nullptr);
    void setLayout(std::shared_ptr<const doc::Layout> layout);
    const doc::Layout* documentLayout() const { return layout_.get(); }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the first page's text begins (below its top margin), in pixels at the width shown.
    int texttop() const;

signals:
    // The pages took a new size (texttop() may have moved).
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double scale(int width) const;
    std::shared_ptr<const doc::Layout> layout_;
};

class TNarrativeView : public QWidget {
    Q_OBJECT
public:
    explicit TNarrativeView(QWidget* parent = nullptr);

    // Shows the file read-only; false when it cannot be read or laid out, and then the box
    // shows why (error()).
    bool load(const std::string& path);
    const std::string& error() const { return error_; }
    // Empties the box (before its file is deleted or replaced).
    void clear();
    const std::string& path() const { return path_; }
    bool loaded() const { return pages_->documentLayout() != nullptr; }
    int pageCount() const;

    // In-place editing: the editor (working on `text`) takes the box's place until endEdit.
    void beginEdit(QTextDocument* text);
    void endEdit();
    bool editing() const;
    TNarrativeEditor* editor() const { return editor_; }

signals:
    // The editor lost the keyboard focus (leaving the box while editing in place).
    void editorLeft();

private:
    // A box lower than a page shows where the text begins, not the page's empty top margin.
    void scrolltotext();
    bool totext_ = false; // a file was loaded and its text is not yet in view
    std::string path_;
    std::string error_;
    QStackedWidget* stack_ = nullptr;
    class QLabel* message_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    TDocumentPages* pages_ = nullptr;
    TNarrativeEditor* editor_ = nullptr;
    QTextDocument* placeholder_ = nullptr; // the editor's text while nothing is edited
};
