#include "results_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <algorithm>
#include <utility>

#include "errors.h"
#include "progress.h"
#include "text/pupil_text.h"

namespace {

// Characters a step of a long insertion: a step takes a few milliseconds, and the progress
// dialog serves the window's events between steps.
constexpr qsizetype Step = qsizetype{1} << 20;

bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

// Marks a paragraph that goes on with the line of the one before it. A property of its format,
// which an undo and a redo bring back with the paragraph.
constexpr int ContinuedProperty = QTextFormat::UserProperty + 1;

QTextBlockFormat ContinuedFormat() {
    QTextBlockFormat format;
    format.setProperty(ContinuedProperty, true);
    return format;
}

bool Continues(const QTextBlock& block) {
    return block.blockFormat().boolProperty(ContinuedProperty);
}

// The box as a screen reader meets it: its text is the area's, each line end one character and
// no break between display lines of one line, its offsets those of that text.
class ResultsBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ResultsBoxAccessible(ResultsBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText), box_(box) {}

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
        if (kind == QAccessible::Value) return box_->Text(u"\n");
        return QAccessibleWidget::text(kind);
    }

    QString text(int startOffset, int endOffset) const override {
        return box_->TextBetween(box_->PositionOf(startOffset), box_->PositionOf(endOffset), u"\n");
    }
    int characterCount() const override {
        return box_->OffsetOf(box_->document()->characterCount() - 1);
    }
    int cursorPosition() const override { return box_->OffsetOf(box_->textCursor().position()); }
    void setCursorPosition(int offset) override {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(box_->PositionOf(offset));
        box_->setTextCursor(cursor);
    }
    int selectionCount() const override { return box_->textCursor().hasSelection() ? 1 : 0; }
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box_->textCursor();
        if (index != 0 || !cursor.hasSelection()) return;
        *startOffset = box_->OffsetOf(cursor.selectionStart());
        *endOffset = box_->OffsetOf(cursor.selectionEnd());
    }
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
        cursor.setPosition(box_->PositionOf(startOffset));
        cursor.setPosition(box_->PositionOf(endOffset), QTextCursor::KeepAnchor);
        box_->setTextCursor(cursor);
    }
    QRect characterRect(int offset) const override {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(box_->PositionOf(offset));
        const QRect local = box_->cursorRect(cursor);
        return QRect(box_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = box_->viewport()->mapFromGlobal(point);
        return box_->OffsetOf(box_->cursorForPosition(local).position());
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        setSelection(0, startIndex, endIndex);
        box_->ensureCursorVisible();
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    ResultsBox* box_;
};

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("ResultsBox") && object && object->isWidgetType()) {
        return new ResultsBoxAccessible(static_cast<ResultsBox*>(object));
    }
    return nullptr;
}

}  // namespace

ResultsBox::ResultsBox(QWidget* parent) : QPlainTextEdit(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
    (void)installed;
    raw_ = document()->toRawText();
    connect(document(), &QTextDocument::contentsChange, this, &ResultsBox::Follow);
}

void ResultsBox::Follow(int position, int removed, int added) {
    (void)added;  // the text after the change tells where it ends, whatever the count says
    const qsizetype size = document()->characterCount() - 1;  // the last break is no text
    const qsizetype oldEnd = std::min<qsizetype>(qsizetype{position} + removed, raw_.size());
    qsizetype newEnd = size - (raw_.size() - oldEnd);
    const bool addsUp = position >= 0 && position <= oldEnd && position <= newEnd && newEnd <= size;
    if (!addsUp) {
        raw_ = document()->toRawText();
        position = 0;
        newEnd = size;
    }
    // The paragraphs that go on a line, in what changed: made now, or brought back by an undo.
    for (QTextBlock block = document()->findBlock(position);
         block.isValid() && block.position() <= newEnd; block = block.next()) {
        if (Continues(block)) continued_.push_back(block);
    }
    if (!addsUp) return;
    QTextCursor range(document());
    range.setPosition(position);
    range.setPosition(static_cast<int>(newEnd), QTextCursor::KeepAnchor);
    if (oldEnd == raw_.size()) {
        // At the end, as a statistic appends and the user types: the text grows in place.
        raw_.truncate(position);
        raw_.append(range.selectedText());
    } else {
        raw_.replace(position, oldEnd - position, range.selectedText());
    }
}

std::vector<int> ResultsBox::ContinuedBreaks() const {
    // The paragraphs found going on a line that are still there and still so; a paragraph the user
    // removed may have left its handle to another.
    std::vector<std::pair<int, QTextBlock>> found;
    for (const QTextBlock& block : continued_) {
        // A handle of a paragraph since removed still looks valid, with a position of no
        // meaning: only the one the document finds at that position is live.
        if (block.isValid() && block.position() > 0 &&
            document()->findBlock(block.position()) == block && Continues(block)) {
            found.emplace_back(block.position() - 1, block);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                found.end());
    std::vector<int> breaks;
    continued_.clear();
    for (const auto& [position, block] : found) {
        breaks.push_back(position);
        continued_.push_back(block);
    }
    return breaks;
}

QString ResultsBox::TextBetween(int from, int to, QStringView lineEnd) const {
    const int last = document()->characterCount() - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    const QStringView raw = QStringView(raw_).sliced(from, to - from);
    const std::vector<int> continued = ContinuedBreaks();
    auto skip = std::lower_bound(continued.begin(), continued.end(), from);
    // One pass: QString::replace moves the rest of the text for every line end it widens,
    // which took seconds for an area of a million pupils.
    const char16_t* const begin = reinterpret_cast<const char16_t*>(raw.constData());
    const char16_t* const end = begin + raw.size();
    const auto isBreak = [](char16_t c) {
        return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    const qsizetype breaks = std::count_if(begin, end, isBreak);
    QString text(raw.size() + breaks * (lineEnd.size() - 1), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char16_t* at = begin; at != end; ++at) {
        if (!isBreak(*at)) {
            *out++ = *at;
            continue;
        }
        const int position = from + static_cast<int>(at - begin);
        while (skip != continued.end() && *skip < position) ++skip;
        if (skip != continued.end() && *skip == position) continue;  // a display break only
        for (const QChar c : lineEnd) *out++ = static_cast<char16_t>(c.unicode());
    }
    text.truncate(out - reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QString ResultsBox::Text(QStringView lineEnd) const {
    return TextBetween(0, document()->characterCount() - 1, lineEnd);
}

std::optional<QByteArray> ResultsBox::FileBytes() const {
    if (!ziaci::EncodeDocumentForPupilFile(raw_, ContinuedBreaks(), fileBytes_)) {
        return std::nullopt;
    }
    return fileBytes_;  // shared; the save lets its copy go before the next one
}

bool ResultsBox::EndsAtLineStart() const {
    // An empty last paragraph ends the line before it, unless it only continues that line.
    for (QTextBlock block = document()->lastBlock(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        if (!text.isEmpty()) return text.endsWith(QChar::LineSeparator);
        if (!Continues(block)) return true;
    }
    return true;
}

int ResultsBox::OffsetOf(int position) const {
    const std::vector<int> continued = ContinuedBreaks();
    return position -
           static_cast<int>(std::lower_bound(continued.begin(), continued.end(), position) -
                            continued.begin());
}

int ResultsBox::PositionOf(int offset) const {
    // Each display break before the position moves it one further from the offset.
    int position = offset;
    for (const int at : ContinuedBreaks()) {
        if (at >= position) break;
        ++position;
    }
    return position;
}

void ResultsBox::InsertLines(QTextCursor& cursor, QStringView text) {
    const qsizetype total = text.size();
    int inParagraph = cursor.positionInBlock();
    qsizetype stepEnd = std::min(total, Step);
    cursor.beginEditBlock();
    for (qsizetype at = 0; at < total;) {
        if (IsLineEnd(text[at])) {
            at += text[at] == u'\r' && at + 1 < total && text[at + 1] == u'\n' ? 2 : 1;
            cursor.insertBlock(QTextBlockFormat());  // not the format of a paragraph that goes on
            inParagraph = 0;
        } else {
            if (inParagraph >= ChunkLength) {
                cursor.insertBlock(ContinuedFormat());
                inParagraph = 0;
            }
            qsizetype run = at;
            const qsizetype limit = std::min({total, at + (ChunkLength - inParagraph), stepEnd});
            while (run < limit && !IsLineEnd(text[run])) ++run;
            cursor.insertText(text.sliced(at, run - at).toString());
            inParagraph += static_cast<int>(run - at);
            at = run;
        }
        if (at >= stepEnd && at < total) {
            // A step's worth is in: laid out now, and the window served while the work is long.
            cursor.endEditBlock();
            ziaci::ReportProgress(static_cast<std::uint64_t>(at),
                                  static_cast<std::uint64_t>(total));
            cursor.beginEditBlock();
            stepEnd = std::min(total, at + Step);
        }
    }
    cursor.endEditBlock();
}

void ResultsBox::Append(QStringView text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int start = cursor.position();
    try {
        InsertLines(cursor, text);
    } catch (const ziaci::ECancelled&) {
        // A stopped statistic adds nothing.
        cursor.setPosition(start);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        throw;
    }
    // The newest line is kept in view: the area has no scroll bars.
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* ResultsBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd(), u"\n"));
    return data;
}

void ResultsBox::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertLines(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ResultsBox::keyPressEvent(QKeyEvent* event) {
    // A break between display lines is no character: Backspace after one, or Delete before one,
    // takes the character beyond it, as it would within the line.
    QTextCursor cursor = textCursor();
    const bool backspace = event->key() == Qt::Key_Backspace && event->modifiers() == 0;
    const bool del = event->key() == Qt::Key_Delete && event->modifiers() == 0;
    if ((backspace || del) && !cursor.hasSelection()) {
        const QTextBlock block = cursor.block();
        const QTextBlock next = block.next();
        const bool afterBreak = backspace && cursor.atBlockStart() && Continues(block) &&
                                block.previous().isValid() && block.previous().length() > 1;
        const bool beforeBreak =
            del && cursor.atBlockEnd() && next.isValid() && Continues(next) && next.length() > 1;
        if (afterBreak || beforeBreak) {
            const int at = afterBreak ? cursor.position() - 2 : next.position();
            cursor.setPosition(at);
            cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            setTextCursor(cursor);
            event->accept();
            return;
        }
    }
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == 0;
    if (enter) {
        // A new paragraph takes the format of the one it splits: one that goes on a line would
        // make the line end typed here a display break.
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(QTextBlockFormat());
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ReleaseLater(QString text) {
    constexpr qsizetype Long = qsizetype{16} << 20;
    if (text.size() < Long || !text.isDetached()) return;
    QThreadPool::globalInstance()->start([text = std::move(text)]() mutable { text = QString(); });
}
