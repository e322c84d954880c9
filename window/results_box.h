#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <optional>
#include <vector>

class QMimeData;

// The results area: a multi-line box whose text, as the register saves it, as the user copies
// it and as a screen reader reads it, is exact, while a line longer than a display line's worth
// (ChunkLength characters) is shown as several display lines. Qt lays out a paragraph of the
// box whole, at once: one of megabytes held the window for minutes. A paragraph that goes on
// with the line of the one before it is marked so in its format; every other paragraph
// begins a line, and a soft line break (Shift+Enter) within a paragraph ends one too.
class ResultsBox final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int ChunkLength = 4096;

    explicit ResultsBox(QWidget* parent = nullptr);

    // The whole text, lines joined by `lineEnd`.
    QString Text(QStringView lineEnd = u"\r\n") const;
    // The text between the positions `from` and `to` of the box's document, the same way.
    QString TextBetween(int from, int to, QStringView lineEnd) const;
    // The whole text as the pupil file holds it, lines ended by CR LF; none where it holds a
    // character the file cannot.
    std::optional<QByteArray> FileBytes() const;
    // True when the text is empty or ends with a line end.
    bool EndsAtLineStart() const;
    // Appends `text`, in which CR LF separates lines, at the very end, a step at a time that
    // it tells as progress; where a step is cancelled (ECancelled), it takes back what it
    // appended and lets the cancel go on.
    void Append(QStringView text);

    // Where the document's positions and the text's offsets differ: at every paragraph break
    // that continues a line, which is no character of the text.
    int OffsetOf(int position) const;
    int PositionOf(int offset) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The positions of the breaks before paragraphs that go on a line, in order.
    std::vector<int> ContinuedBreaks() const;
    // Takes a change of the document into raw_.
    void Follow(int position, int removed, int added);
    // Inserts `text` at `cursor` (lines end at CR LF, LF or CR), a line longer than ChunkLength
    // as display lines; tells the progress after each step of it.
    void InsertLines(QTextCursor& cursor, QStringView text);

    // The paragraphs that went on a line when a change brought them; some gone since.
    mutable std::vector<QTextBlock> continued_;
    // The document's raw text (paragraph breaks as U+2029), kept in step with every change:
    // the document gives its text only by walking every paragraph, which took a quarter of a
    // second for a million pupils at every "Pridaj".
    QString raw_;
    // The bytes of the last save, their room kept for the next one.
    mutable QByteArray fileBytes_;
};

// Lets go of `text`; a long one on another thread, as giving back hundreds of megabytes to the
// system takes the better part of a tenth of a second.
void ReleaseLater(QString text);
