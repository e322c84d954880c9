#include "results_document.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "errors.h"
#include "progress.h"
#include "text/pupil_text.h"
#include "text/windows1250.h"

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
    return block.isValid() && block.blockFormat().boolProperty(ContinuedProperty);
}

// The byte that a character takes in the bytes kept, where the file cannot hold it.
constexpr char Unstorable = '?';

}  // namespace

void ResultsDocument::Bytes::reserve(qsizetype capacity) {
    if (capacity > bytes_.capacity()) bytes_.reserve(capacity);
}

void ResultsDocument::Bytes::insert(qsizetype at, const std::string& bytes) {
    const auto count = static_cast<qsizetype>(bytes.size());
    const qsizetype size = bytes_.size();
    // A quarter more at a time: what is not written is not taken from the system.
    if (size + count > bytes_.capacity()) {
        reserve(std::max(size + count, bytes_.capacity() + bytes_.capacity() / 4 + 4096));
    }
    bytes_.resize(size + count);
    char* const data = bytes_.data();  // a copy of its own where a save still holds them
    std::memmove(data + at + count, data + at, static_cast<std::size_t>(size - at));
    std::memcpy(data + at, bytes.data(), bytes.size());
}

void ResultsDocument::Bytes::erase(qsizetype at, qsizetype count) {
    if (count == 0) return;
    char* const data = bytes_.data();
    std::memmove(data + at, data + at + count,
                 static_cast<std::size_t>(bytes_.size() - at - count));
    bytes_.resize(bytes_.size() - count);
}

ResultsDocument::ResultsDocument(QObject* parent)
    : QObject(parent), document_(new QTextDocument(this)) {
    // As the box that shows it lays it out: a paragraph at a time, as it comes into view.
    document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
    connect(document_, &QTextDocument::contentsChange, this, &ResultsDocument::Follow);
    Rebuild();
}

ResultsDocument::~ResultsDocument() = default;

std::int64_t ResultsDocument::BreaksBefore(int position) const {
    return std::lower_bound(breaks_.begin(), breaks_.end(), position) - breaks_.begin();
}

int ResultsDocument::OffsetOf(int position) const {
    return position - static_cast<int>(BreaksBefore(position));
}

int ResultsDocument::PositionOf(int offset) const {
    // Each display break at or before the position moves it one further from the offset: the
    // character of an offset at a break is the first of the next display line.
    int position = offset;
    for (const int at : breaks_) {
        if (at > position) break;
        ++position;
    }
    return std::min(position, size_);
}

int ResultsDocument::Length() const { return size_ - static_cast<int>(breaks_.size()); }

namespace {

// How many of the ascending `positions` lie in [from, to).
std::int64_t Between(const std::vector<int>& positions, int from, int to) {
    return std::lower_bound(positions.begin(), positions.end(), to) -
           std::lower_bound(positions.begin(), positions.end(), from);
}

}  // namespace

std::int64_t ResultsDocument::ByteOf(int position) const {
    // A character a byte, a line end two, a display break none; the paragraph breaks before a
    // position are its paragraph's number.
    const std::int64_t paragraphBreaks = document_->findBlock(position).blockNumber();
    return position + paragraphBreaks - 2 * BreaksBefore(position) +
           Between(softBreaks_, 0, position);
}

std::int64_t ResultsDocument::BytesFrom(int position) const {
    const int size = document_->characterCount() - 1;
    const std::int64_t paragraphBreaks =
        document_->findBlock(size).blockNumber() - document_->findBlock(position).blockNumber();
    return (size - position) + paragraphBreaks - 2 * Between(breaks_, position, INT_MAX) +
           Between(softBreaks_, position, INT_MAX);
}

void ResultsDocument::Rebuild() {
    lastRemoved_ = Length();
    bytes_.clear();
    breaks_.clear();
    softBreaks_.clear();
    unstorable_.clear();
    size_ = document_->characterCount() - 1;
    TakeIn(0, size_, 0);
}

void ResultsDocument::Follow(int position, int removed, int /*added*/) {
    // The text after the change tells where it ends, whatever Qt's counts say: they take a
    // format's change for text removed and added, and the document's last break for text.
    const int size = document_->characterCount() - 1;
    const int oldEnd = std::min(position + removed, size_);
    const int newEnd = size - (size_ - oldEnd);
    if (!(position >= 0 && position <= oldEnd && position <= newEnd && newEnd <= size)) {
        Rebuild();
        return;
    }
    // A character more on each side: the format of the paragraph that a change begins or ends
    // at tells whether the break before it is a display break, and may have changed with it.
    const int from = std::max(0, position - 1);
    const int oldTo = std::min(size_, oldEnd + 1);
    const int newTo = newEnd + (oldTo - oldEnd);
    lastRemoved_ = (oldEnd - position) - static_cast<int>(Between(breaks_, position, oldEnd));
    const std::int64_t byteFrom = ByteOf(from);
    // The breaks kept: those before the change as they were, those in it gone, those after it
    // moved with the text after it.
    for (std::vector<int>* kept : {&breaks_, &softBreaks_}) {
        const auto first = std::lower_bound(kept->begin(), kept->end(), from);
        const auto last = std::lower_bound(first, kept->end(), oldTo);
        for (auto at = last; at != kept->end(); ++at) *at += newTo - oldTo;
        kept->erase(first, last);
    }
    // The text after the change is as it was, and so are its bytes at the end of those kept.
    const std::int64_t byteTo = bytes_.size() - BytesFrom(newTo);
    bytes_.erase(byteFrom, byteTo - byteFrom);
    const auto firstGone = std::lower_bound(unstorable_.begin(), unstorable_.end(), byteFrom);
    const auto lastGone = std::lower_bound(firstGone, unstorable_.end(), byteTo);
    for (auto at = lastGone; at != unstorable_.end(); ++at) *at -= byteTo - byteFrom;
    unstorable_.erase(firstGone, lastGone);
    size_ = size;
    TakeIn(from, newTo, byteFrom);
}

void ResultsDocument::TakeIn(int from, int to, std::int64_t at) {
    if (from >= to) return;
    QTextCursor range(document_);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    const QString text = range.selectedText();  // paragraph breaks as U+2029
    const std::array<std::int16_t, 65536>& byteOf = ziaci::Windows1250Bytes();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) + 16);
    std::vector<int> breaks;
    std::vector<int> softBreaks;
    std::vector<std::int64_t> unstorable;
    // The paragraph that holds the break met next, which the paragraph after it tells about.
    QTextBlock block = document_->findBlock(from);
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    for (const char16_t* c = begin; c != begin + text.size(); ++c) {
        if (*c == QChar::ParagraphSeparator) {
            block = block.next();
            if (Continues(block)) {
                breaks.push_back(from + static_cast<int>(c - begin));
            } else {
                bytes += "\r\n";
            }
            continue;
        }
        if (*c == QChar::LineSeparator) {  // Shift+Enter: a line end too
            softBreaks.push_back(from + static_cast<int>(c - begin));
            bytes += "\r\n";
            continue;
        }
        // One look-up a character, a branch only off the code page: a line is a few letters.
        const std::int16_t byte = byteOf[*c];
        if (byte < 0 || byte == ziaci::EndOfFileMark) {
            unstorable.push_back(at + static_cast<std::int64_t>(bytes.size()));
            bytes.push_back(Unstorable);
            continue;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    bytes_.insert(at, bytes);
    const auto later = std::lower_bound(unstorable_.begin(), unstorable_.end(), at);
    for (auto shifted = later; shifted != unstorable_.end(); ++shifted) {
        *shifted += static_cast<std::int64_t>(bytes.size());
    }
    unstorable_.insert(later, unstorable.begin(), unstorable.end());
    breaks_.insert(std::lower_bound(breaks_.begin(), breaks_.end(), from), breaks.begin(),
                   breaks.end());
    softBreaks_.insert(std::lower_bound(softBreaks_.begin(), softBreaks_.end(), from),
                       softBreaks.begin(), softBreaks.end());
}

QString ResultsDocument::TextBetween(int from, int to, QStringView lineEnd) const {
    from = std::clamp(from, 0, size_);
    to = std::clamp(to, from, size_);
    QTextCursor range(document_);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    const QString raw = range.selectedText();
    auto skip = std::lower_bound(breaks_.begin(), breaks_.end(), from);
    // One pass: QString::replace moves the rest of the text for every line end it widens.
    const char16_t* const begin = reinterpret_cast<const char16_t*>(raw.constData());
    const char16_t* const end = begin + raw.size();
    const qsizetype lineEnds = std::count_if(begin, end, [](char16_t c) {
        return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    });
    QString text(raw.size() + lineEnds * (lineEnd.size() - 1), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char16_t* at = begin; at != end; ++at) {
        if (*at != QChar::ParagraphSeparator && *at != QChar::LineSeparator) {
            *out++ = *at;
            continue;
        }
        const int position = from + static_cast<int>(at - begin);
        while (skip != breaks_.end() && *skip < position) ++skip;
        if (skip != breaks_.end() && *skip == position) continue;  // a display break only
        for (const QChar c : lineEnd) *out++ = static_cast<char16_t>(c.unicode());
    }
    text.truncate(out - reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QString ResultsDocument::Text() const { return TextBetween(0, size_, u"\r\n"); }

std::optional<QByteArray> ResultsDocument::FileBytes() const {
    if (!unstorable_.empty()) return std::nullopt;
    return bytes_.shared();  // no copy: the next edit makes one only while a save still writes
}

bool ResultsDocument::EndsAtLineStart() const { return bytes_.empty() || bytes_.back() == '\n'; }

std::uint64_t ResultsDocument::BytesToAppend(std::uint64_t characters) const {
    // Two bytes a character in the QTextDocument, one in the bytes kept, and the paragraphs'
    // own, rounded up.
    return characters * 3 + characters / 16;
}

void ResultsDocument::InsertLines(QTextCursor& cursor, QStringView text, Steps& steps) {
    const qsizetype length = text.size();
    int inParagraph = cursor.positionInBlock();
    for (qsizetype at = 0; at < length;) {
        if (IsLineEnd(text[at])) {
            const qsizetype end =
                text[at] == u'\r' && at + 1 < length && text[at + 1] == u'\n' ? 2 : 1;
            cursor.insertBlock(QTextBlockFormat());  // not the format of a paragraph that goes on
            inParagraph = 0;
            at += end;
            steps.done += static_cast<std::uint64_t>(end);
        } else {
            if (inParagraph >= ChunkLength) {
                cursor.insertBlock(ContinuedFormat());
                inParagraph = 0;
            }
            const auto untilStep =
                static_cast<qsizetype>(steps.next - std::min(steps.next, steps.done));
            qsizetype run = at;
            const qsizetype limit = std::min(
                {length, at + (ChunkLength - inParagraph), at + std::max<qsizetype>(1, untilStep)});
            while (run < limit && !IsLineEnd(text[run])) ++run;
            cursor.insertText(text.sliced(at, run - at).toString());
            inParagraph += static_cast<int>(run - at);
            steps.done += static_cast<std::uint64_t>(run - at);
            at = run;
        }
        if (steps.done >= steps.next && steps.done < steps.total) {
            // A step's worth is in: laid out now, and the window served while the work is long;
            // the next step goes on with the same undo command.
            cursor.endEditBlock();
            try {
                ziaci::ReportProgress(steps.done, steps.total);
            } catch (...) {
                cursor.joinPreviousEditBlock();  // the edit block that AsOneEdit ends
                throw;
            }
            cursor.joinPreviousEditBlock();
            steps.next = steps.done + Step;
        }
    }
}

template <typename Edit>
void ResultsDocument::AsOneEdit(QTextCursor& cursor, const Edit& edit) {
    const int undoSteps = document_->availableUndoSteps();
    cursor.beginEditBlock();
    try {
        edit();
    } catch (const ziaci::ECancelled&) {
        cursor.endEditBlock();
        // Taken back whole: the area, and its undo history, as before the edit.
        if (document_->availableUndoSteps() > undoSteps) {
            document_->undo();
            document_->clearUndoRedoStacks(QTextDocument::RedoStack);
        }
        throw;
    }
    cursor.endEditBlock();
}

void ResultsDocument::Append(ziaci::TextParts parts) {
    Steps steps{0, 0, Step};
    for (const QString& part : parts) steps.total += static_cast<std::uint64_t>(part.size());
    // The bytes' room taken once: grown a step at a time it would be copied whole, at its
    // last growth held twice for a moment.
    bytes_.reserve(bytes_.size() + static_cast<qsizetype>(steps.total));
    QTextCursor cursor(document_);
    cursor.movePosition(QTextCursor::End);
    AsOneEdit(cursor, [&] {
        for (QString& part : parts) {
            InsertLines(cursor, part, steps);
            part = QString();  // in the document now
        }
    });
    emit Appended();
}

void ResultsDocument::Paste(QTextCursor& cursor, QStringView text) {
    Steps steps{0, static_cast<std::uint64_t>(text.size()), Step};
    bytes_.reserve(bytes_.size() + static_cast<qsizetype>(steps.total));
    AsOneEdit(cursor, [&] {
        cursor.removeSelectedText();
        InsertLines(cursor, text, steps);
    });
}

void ResultsDocument::Type(QTextCursor& cursor, const QString& text) { cursor.insertText(text); }

void ResultsDocument::Enter(QTextCursor& cursor) {
    // A new paragraph takes the format of the one it splits: one that goes on a line would make
    // the line end typed here a display break.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock(QTextBlockFormat());
    cursor.endEditBlock();
}

void ResultsDocument::SoftBreak(QTextCursor& cursor) {
    cursor.insertText(QString(QChar::LineSeparator));
}

void ResultsDocument::Backspace(QTextCursor& cursor) {
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        return;
    }
    // The character before any display breaks right before the cursor.
    int at = cursor.position();
    while (at > 0 && std::binary_search(breaks_.begin(), breaks_.end(), at - 1)) --at;
    if (at == 0) return;
    cursor.setPosition(at - 1);
    cursor.setPosition(at, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void ResultsDocument::Delete(QTextCursor& cursor) {
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        return;
    }
    // The character after any display breaks right after the cursor.
    int at = cursor.position();
    while (at < size_ && std::binary_search(breaks_.begin(), breaks_.end(), at)) ++at;
    if (at >= size_) return;
    cursor.setPosition(at);
    cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void ResultsDocument::Move(QTextCursor& cursor, int move, bool keep) const {
    const auto operation = static_cast<QTextCursor::MoveOperation>(move);
    const auto mode = keep ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    const bool word = operation == QTextCursor::WordLeft || operation == QTextCursor::WordRight ||
                      operation == QTextCursor::NextWord || operation == QTextCursor::PreviousWord;
    const int offset = OffsetOf(cursor.position());
    // A character's move goes on until the offset has moved; a word's, while it stops at a
    // display break, which splits no word.
    for (int moves = 0; moves < 1024 && cursor.movePosition(operation, mode); ++moves) {
        const int at = cursor.position();
        const bool atBreak = std::binary_search(breaks_.begin(), breaks_.end(), at) ||
                             (at > 0 && std::binary_search(breaks_.begin(), breaks_.end(), at - 1));
        if (word ? !atBreak : OffsetOf(at) != offset) break;
    }
}
