/*
 * Passes the edits and caret moves that can meet a display break to the results document, and
 * leaves other keys to QPlainTextEdit. textCursor() returns a copy, so each handler changes that
 * copy through the document and then sets it back on the box. The document is held by reference
 * and must outlive the box.
 */
#include "results_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "results_document.h"

ResultsBox::ResultsBox(ResultsDocument& results, QWidget* parent)
    : QPlainTextEdit(parent), results_(results) {
    // QPlainTextEdit needs a document with a QPlainTextDocumentLayout, which ResultsDocument sets
    // in its constructor.
    setDocument(results_.Document());
    // The newest line is kept in view: the area has no scroll bars.
    connect(&results_, &ResultsDocument::Appended, this, [this] {
        // A fresh cursor has no anchor elsewhere, so an append also drops the user's selection.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
        ensureCursorVisible();
    });
}

// Copying across a display break gives one unbroken line. The caller owns the returned data.
QMimeData* ResultsBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(results_.TextBetween(cursor.selectionStart(), cursor.selectionEnd(), u"\n"));
    return data;
}

void ResultsBox::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    const QString text = source->text();
    QTextCursor cursor = textCursor();
    // Captures the local cursor and text by reference, so `runPaste_` must run it before
    // returning, not keep it for later.
    const std::function<void()> paste = [&] { results_.Paste(cursor, text); };
    if (runPaste_) {
        runPaste_(paste, text.size());
    } else {
        paste();
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ResultsBox::keyPressEvent(QKeyEvent* event) {
    // The keys whose edits or moves meet a display break: the document's, which takes it for
    // nothing; every other key as in any text box.
    struct Move {
        QKeySequence::StandardKey key;
        QTextCursor::MoveOperation operation;
        // Leaves the anchor where it is, which extends the selection.
        bool keep;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QTextCursor::Right, false},
        {QKeySequence::MoveToPreviousChar, QTextCursor::Left, false},
        {QKeySequence::SelectNextChar, QTextCursor::Right, true},
        {QKeySequence::SelectPreviousChar, QTextCursor::Left, true},
        {QKeySequence::MoveToNextWord, QTextCursor::WordRight, false},
        {QKeySequence::MoveToPreviousWord, QTextCursor::WordLeft, false},
        {QKeySequence::SelectNextWord, QTextCursor::WordRight, true},
        {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, true},
    };
    QTextCursor cursor = textCursor();
    const auto done = [&] {
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
    };
    for (const Move& move : moves) {
        if (event->matches(move.key)) {
            results_.Move(cursor, move.operation, move.keep);
            done();
            return;
        }
    }
    // Enter on the number pad carries the keypad modifier and would otherwise fail the tests for
    // no modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
        results_.Backspace(cursor);
        done();
        return;
    }
    if (event->matches(QKeySequence::Delete)) {
        results_.Delete(cursor);
        done();
        return;
    }
    // Shift+Enter falls through to Qt, whose line separator the document also takes as a line end.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        results_.Enter(cursor);
        done();
        return;
    }
    // Edits made by Qt still reach the results document, which follows its QTextDocument's
    // contentsChange signal.
    QPlainTextEdit::keyPressEvent(event);
}
