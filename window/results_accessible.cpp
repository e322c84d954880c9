/*
 * Translates between two ways of counting the results text: the document's positions, where a
 * display break takes one character, and a screen reader's offsets, where it takes none. Questions
 * come in through an accessible interface over the box, and events go out through an update
 * handler; both convert with the results document's OffsetOf and PositionOf. The handler is
 * process-wide, so it passes events of other widgets on unchanged, and it steps aside while an
 * event goes on to the handler it replaced.
 */
#include "results_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>

#include "results_box.h"
#include "results_document.h"

namespace {

// Holds no text or caret of its own: each answer is read from the box and its document at the time
// of the call, so nothing here can fall behind an edit. The box is not owned.
class ResultsBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ResultsBoxAccessible(ResultsBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText), box_(box) {}

    // The cast to the text interface matters: it is the second base, at another address than the
    // object's first, and the caller gets a bare void pointer that it can't adjust itself.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        // One character a line end, so the value is as long as characterCount() says.
        if (kind == QAccessible::Value) return Results().TextBetween(0, End(), u"\n");
        return QAccessibleWidget::text(kind);
    }

    // With a display break at position 3, between "abc" and "def", offsets 2 to 4 become positions
    // 2 to 5, and TextBetween leaves the break out: "cd".
    QString text(int startOffset, int endOffset) const override {
        return Results().TextBetween(Results().PositionOf(startOffset),
                                     Results().PositionOf(endOffset), u"\n");
    }
    int characterCount() const override { return Results().Length(); }
    int cursorPosition() const override {
        return Results().OffsetOf(box_->textCursor().position());
    }
    void setCursorPosition(int offset) override {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(Results().PositionOf(offset));
        box_->setTextCursor(cursor);
    }
    int selectionCount() const override { return box_->textCursor().hasSelection() ? 1 : 0; }
    // Both ends are zeroed first, so an index other than 0 or a caret without a selection gives an
    // empty range rather than unset values.
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box_->textCursor();
        if (index != 0 || !cursor.hasSelection()) return;
        *startOffset = Results().OffsetOf(cursor.selectionStart());
        *endOffset = Results().OffsetOf(cursor.selectionEnd());
    }
    // A text cursor has one selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index != 0) return;
        QTextCursor cursor = box_->textCursor();
        cursor.clearSelection();
        box_->setTextCursor(cursor);
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        QTextCursor cursor = box_->textCursor();
        // The first call sets anchor and caret together, the second moves the caret alone; the
        // caret ends at endOffset, even where that lies before startOffset.
        cursor.setPosition(Results().PositionOf(startOffset));
        cursor.setPosition(Results().PositionOf(endOffset), QTextCursor::KeepAnchor);
        box_->setTextCursor(cursor);
    }
    // The caret's rectangle before the character, not the glyph's width. cursorRect counts from
    // the viewport's corner, while a screen reader expects screen coordinates.
    QRect characterRect(int offset) const override {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(Results().PositionOf(offset));
        const QRect local = box_->cursorRect(cursor);
        return QRect(box_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = box_->viewport()->mapFromGlobal(point);
        return Results().OffsetOf(box_->cursorForPosition(local).position());
    }
    // Scrolls by way of the caret, so the user's selection is replaced by the substring and its
    // end is what surely comes into view.
    void scrollToSubstring(int startIndex, int endIndex) override {
        setSelection(0, startIndex, endIndex);
        box_->ensureCursorVisible();
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    const ResultsDocument& Results() const { return box_->Results(); }
    // Qt counts a closing paragraph break that is no text: an empty document has a count of 1 and
    // ends at 0.
    int End() const { return box_->document()->characterCount() - 1; }

    ResultsBox* box_;
};

// The class name is what makes the cast valid; null leaves any other object to Qt's own factories.
QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("ResultsBox") && object && object->isWidgetType()) {
        return new ResultsBoxAccessible(static_cast<ResultsBox*>(object));
    }
    return nullptr;
}

// The box's events as the screen reader's text interface counts: Qt's text control tells the
// caret, the selection and the text changed in the document's positions, with its paragraph
// breaks, display breaks among them, as characters.
QAccessible::UpdateHandler platformHandler = nullptr;

using Teller = std::function<void(QAccessibleEvent*)>;

// The change told again in offsets to `tellOn`, by an event of its own: Qt's have no setters
// for it.
void TellChangeInOffsets(QAccessibleEvent* event, const ResultsDocument& results,
                         const Teller& tellOn) {
    auto* change = static_cast<QAccessibleTextCursorEvent*>(event);
    QObject* const box = event->object();
    int from = 0;
    QString inserted;
    if (event->type() == QAccessible::TextInserted) {
        const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
        from = insert->changePosition();
        inserted = insert->textInserted();
    } else if (event->type() == QAccessible::TextRemoved) {
        from = static_cast<QAccessibleTextRemoveEvent*>(event)->changePosition();
    } else {
        const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        from = update->changePosition();
        inserted = update->textInserted();
    }
    const int offset = results.OffsetOf(from);
    // Read from the document again, since Qt's text may hold display breaks; TextBetween drops
    // them and keeps the range inside the document.
    const QString added =
        results.TextBetween(from, from + static_cast<int>(inserted.size()), u"\n");
    const QString removed(results.LastRemoved(), u' ');  // as Qt: the count, not the text
    const int caret = results.OffsetOf(change->cursorPosition());
    if (event->type() == QAccessible::TextInserted) {
        // The new event lives on the stack, so `tellOn` has to finish with it before returning.
        // The caret is set separately because the constructor takes none.
        QAccessibleTextInsertEvent told(box, offset, added);
        told.setCursorPosition(caret);
        tellOn(&told);
    } else if (event->type() == QAccessible::TextRemoved) {
        QAccessibleTextRemoveEvent told(box, offset, removed);
        told.setCursorPosition(caret);
        tellOn(&told);
    } else {
        QAccessibleTextUpdateEvent told(box, offset, removed, added);
        told.setCursorPosition(caret);
        tellOn(&told);
    }
}

// Caret and selection events have setters and are changed in place: with a display break at
// position 3, a caret at 4 is told as 3. Changes of text go out as a new event.
void TellInOffsetsTo(QAccessibleEvent* event, const Teller& tellOn) {
    auto* box = qobject_cast<ResultsBox*>(event->object());
    if (box) {
        const ResultsDocument& results = box->Results();
        switch (event->type()) {
            case QAccessible::TextCaretMoved: {
                auto* moved = static_cast<QAccessibleTextCursorEvent*>(event);
                moved->setCursorPosition(results.OffsetOf(moved->cursorPosition()));
                break;
            }
            case QAccessible::TextSelectionChanged: {
                auto* selected = static_cast<QAccessibleTextSelectionEvent*>(event);
                selected->setSelection(results.OffsetOf(selected->selectionStart()),
                                       results.OffsetOf(selected->selectionEnd()));
                selected->setCursorPosition(results.OffsetOf(selected->cursorPosition()));
                break;
            }
            case QAccessible::TextInserted:
            case QAccessible::TextRemoved:
            case QAccessible::TextUpdated:
                TellChangeInOffsets(event, results, tellOn);
                // Returns here, or the event in document positions would be told as well.
                return;
            default:
                break;
        }
    }
    tellOn(event);
}

void TellInOffsets(QAccessibleEvent* event);

// On to the screen reader's bridge, or to the handler before this one.
void TellOn(QAccessibleEvent* event) {
    // updateAccessibility calls whichever handler is installed; with TellInOffsets still in place
    // it would come back here without end. A null handler lets Qt reach the platform's bridge.
    // Installing ours again also returns the handler to restore next time.
    QAccessible::installUpdateHandler(platformHandler);
    QAccessible::updateAccessibility(event);
    platformHandler = QAccessible::installUpdateHandler(TellInOffsets);
}

void TellInOffsets(QAccessibleEvent* event) { TellInOffsetsTo(event, TellOn); }

}  // namespace

// The same conversion with `bridge` in TellOn's place, so no handler is swapped.
void TellScreenReaderForTests(QAccessibleEvent* event,
                              const std::function<void(QAccessibleEvent*)>& bridge) {
    TellInOffsetsTo(event, bridge);
}

void InstallResultsAccessible() {
    // The static's initializer runs once, however often this is called. A second installation
    // would get TellInOffsets back as the earlier handler, and TellOn would then call itself
    // through it.
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFor);
        platformHandler = QAccessible::installUpdateHandler(TellInOffsets);
        return true;
    }();
    (void)installed;
}
