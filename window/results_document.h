#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lines.h"

class QTextBlock;
class QTextCursor;
class QTextDocument;

// The results area's text as a document of its own, known to no widget: what the register
// appends and saves, what the box shows and edits, what the screen reader reads. Qt lays out a
// paragraph of a document whole, and one of megabytes held the window for minutes: a line
// longer than a display line's worth (ChunkLength characters) is held as several paragraphs of
// the QTextDocument, those after the first marked so in their format. Such a display break is
// no character of the text, for the save, the clipboard, the caret and the screen reader alike.
//
// Positions are the QTextDocument's, each paragraph break one; offsets are the text's, each
// line end one character and a display break none. Besides the QTextDocument the document
// keeps the text's bytes as the pupil file holds them, followed change by change, so that a
// save of a million pupils costs no walk of the document's paragraphs and no copy of them, and
// the text is held once as characters.
class ResultsDocument final : public QObject, public ziaci::ResultsText {
    Q_OBJECT

public:
    static constexpr int ChunkLength = 4096;

    explicit ResultsDocument(QObject* parent = nullptr);
    ~ResultsDocument() override;

    QTextDocument* Document() const { return document_; }

    // The whole text, lines joined by "\r\n".
    QString Text() const override;
    // The text between positions `from` and `to`, lines joined by `lineEnd`.
    QString TextBetween(int from, int to, QStringView lineEnd) const;
    // The whole text as the pupil file holds it, lines ended by CR LF; none where it holds a
    // character that the file cannot, or the end-of-file mark.
    std::optional<QByteArray> FileBytes() const override;
    bool EndsAtLineStart() const override;
    std::uint64_t BytesToAppend(std::uint64_t characters) const override;
    // Appends the parts at the very end, in display lines, a step at a time told as progress,
    // letting go of each part once it is in; where a step is cancelled (ECancelled), the area
    // is as it was before, its undo history too, and the cancel goes on.
    void Append(ziaci::TextParts parts) override;

    // The edits of the box's keys, each at `cursor`, replacing its selection where it has one.
    // A display break is no character for any of them.
    void Type(QTextCursor& cursor, const QString& text);
    void Enter(QTextCursor& cursor);
    void SoftBreak(QTextCursor& cursor);
    void Backspace(QTextCursor& cursor);
    void Delete(QTextCursor& cursor);
    // Replaces the selection with `text`, in which CR LF, LF or CR ends a line, in display
    // lines and in steps, as Append; a cancel leaves the area as it was before.
    void Paste(QTextCursor& cursor, QStringView text);
    // Moves the cursor as `move` (a character or a word either way) does, keeping its anchor
    // where `keep`, over a display break as over nothing: one character a character's move.
    void Move(QTextCursor& cursor, int move, bool keep) const;

    // Between positions and offsets; a position at either side of a display break has the
    // same offset, and an offset the position after the break.
    int OffsetOf(int position) const;
    int PositionOf(int offset) const;
    // The text's length in offsets.
    int Length() const;
    // The offsets that the last change of the QTextDocument removed: Qt tells the positions.
    int LastRemoved() const { return lastRemoved_; }

signals:
    // Lines were appended at the end, where whatever shows the document keeps them in view.
    void Appended();

private:
    // Takes a change of the QTextDocument into the bytes and the display breaks.
    void Follow(int position, int removed, int added);
    // Makes them again from the whole QTextDocument.
    void Rebuild();
    // Takes the QTextDocument's text in [from, to), which is new, into the bytes at byte
    // offset `at`, and the display breaks in it.
    void TakeIn(int from, int to, std::int64_t at);
    // The display breaks before `position`.
    std::int64_t BreaksBefore(int position) const;
    // The byte offset of `position` in the QTextDocument as it is, where the breaks kept before
    // it are its own.
    std::int64_t ByteOf(int position) const;
    // The bytes of the QTextDocument's text from `position` to its end, where the breaks kept
    // from it on are its own.
    std::int64_t BytesFrom(int position) const;
    // How far a long insertion has got: the characters in, of all, and where the next step
    // ends.
    struct Steps {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        std::uint64_t next = 0;
    };
    // Inserts `text` at the cursor in display lines, telling progress after each step; the
    // steps make one undo command with what the cursor's edit block began with.
    void InsertLines(QTextCursor& cursor, QStringView text, Steps& steps);
    // Runs `edit`, a long one in steps, as one undo command; taken back whole when cancelled.
    template <typename Edit>
    void AsOneEdit(QTextCursor& cursor, const Edit& edit);

    // The bytes of the file, shared with a save that writes them; changed only where no save
    // holds them. Grown by realloc, which moves a large block's pages rather than copying them
    // (Linux's mremap), and never from its front, which QByteArray would do by a copy: the
    // bytes of an area of hundreds of megabytes are never held twice, not even for a moment.
    class Bytes {
    public:
        qsizetype size() const { return bytes_.size(); }
        bool empty() const { return bytes_.isEmpty(); }
        char back() const { return bytes_.back(); }
        const QByteArray& shared() const { return bytes_; }
        void clear() { bytes_.clear(); }
        void reserve(qsizetype capacity);
        void insert(qsizetype at, const std::string& bytes);
        void erase(qsizetype at, qsizetype count);

    private:
        QByteArray bytes_;
    };

    QTextDocument* document_;
    // The text as the pupil file holds it, a byte a character and each line end CR LF.
    Bytes bytes_;
    // The positions of the paragraph breaks that are display breaks, and of the soft line
    // breaks (Shift+Enter), ascending.
    std::vector<int> breaks_;
    std::vector<int> softBreaks_;
    // The byte offsets of characters that the file cannot hold, and of end-of-file marks.
    std::vector<std::int64_t> unstorable_;
    int size_ = 0;  // the QTextDocument's characters as last followed, its last break aside
    int lastRemoved_ = 0;
};
