// The results area's document alone, without the box: each row a sequence of edits as the keys,
// the clipboard, the statistics and undo make them, and the text, the bytes a save writes and the
// caret's offset they must leave. A display break (between paragraphs of one long line) is no
// character for any of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "errors.h"
#include "lines.h"
#include "progress.h"
#include "results_document.h"
#include "text/pupil_text.h"

namespace {

constexpr int Chunk = ResultsDocument::ChunkLength;

QString Repeated(int length, char c) { return QString(length, QLatin1Char(c)); }

// The text as the QTextDocument's paragraphs hold it, read apart from the document's own
// bookkeeping: a paragraph that goes on with the line before it (its format says so) adds to
// that line, every other one begins a line, and a soft line break ends one.
QString ParagraphsText(const QTextDocument& document) {
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool continues = block.blockFormat().boolProperty(QTextFormat::UserProperty + 1);
        if (block != document.begin() && !continues) text += QStringLiteral("\r\n");
        text += block.text().replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    }
    return text;
}

// Stops the work at its `at`-th report of progress.
class CancelAt final : public ziaci::ProgressWatcher {
public:
    explicit CancelAt(int at) : at_(at) {}
    void Advanced(std::uint64_t, std::uint64_t) override {
        if (++reports == at_) throw ziaci::ECancelled();
    }
    int reports = 0;

private:
    int at_;
};

// The document under edit, with a caret of its own, as the box's.
struct Area {
    ResultsDocument results;
    QTextCursor cursor{results.Document()};

    void Append(const QString& text) { results.Append({text}); }
    void At(int offset) { cursor.setPosition(results.PositionOf(offset)); }
    void AtPosition(int position) { cursor.setPosition(position); }
    void Select(int from, int to) {
        cursor.setPosition(results.PositionOf(from));
        cursor.setPosition(results.PositionOf(to), QTextCursor::KeepAnchor);
    }
    void Move(QTextCursor::MoveOperation move, bool keep = false) {
        results.Move(cursor, move, keep);
    }
    // What the edits left where the caret is, as offsets.
    int Offset() const { return results.OffsetOf(cursor.position()); }
};

struct EditCase {
    const char* label;
    std::function<void(Area&)> edits;
    QString text;              // lines ended by "\r\n"
    std::optional<int> caret;  // its offset, where it matters
    bool storable = true;
    bool displayLines = false;  // every paragraph a display line's worth at most
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

class ResultsDocumentTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ResultsDocumentTest, LeavesTheTextItsBytesAndTheCaret) {
    const EditCase& c = GetParam();
    Area area;
    c.edits(area);
    const QString text = area.results.Text();
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_TRUE(text == c.text) << text.left(200).toStdString();
    // The document's own bookkeeping agrees with its paragraphs, and the bytes with the text.
    EXPECT_TRUE(ParagraphsText(*area.results.Document()) == text);
    EXPECT_EQ(area.results.FileBytes(), ziaci::EncodeForPupilFile(c.text));
    EXPECT_EQ(area.results.FileBytes().has_value(), c.storable);
    EXPECT_EQ(area.results.EndsAtLineStart(), c.text.isEmpty() || c.text.endsWith("\r\n"));
    EXPECT_EQ(area.results.Length(), QString(c.text).replace("\r\n", "\n").size());
    if (c.caret) {
        EXPECT_EQ(area.Offset(), *c.caret);
    }
    if (c.displayLines) {
        for (QTextBlock block = area.results.Document()->begin(); block.isValid();
             block = block.next()) {
            EXPECT_LE(block.length() - 1, Chunk) << "a paragraph at " << block.position();
        }
    }
    // Every position has an offset, and every offset the position after any display break:
    // the start of the display line that holds its character.
    const int end = area.results.Document()->characterCount() - 1;
    for (int position = 0; position <= end; position += std::max(1, end / 300)) {
        const int offset = area.results.OffsetOf(position);
        EXPECT_EQ(area.results.OffsetOf(area.results.PositionOf(offset)), offset) << position;
    }
    for (QTextBlock block = area.results.Document()->begin(); block.isValid();
         block = block.next()) {
        const int start = block.position();
        EXPECT_EQ(area.results.PositionOf(area.results.OffsetOf(start)), start) << start;
    }
}

const QString Long = Repeated(5000, 'a');  // a line of two display lines: a break after 4096
const QString LongAfterFirst = Repeated(Chunk - 1, 'a');  // what is left of it before the break

INSTANTIATE_TEST_SUITE_P(
    Edits, ResultsDocumentTest,
    ::testing::Values(
        EditCase{"AppendedInDisplayLines", [](Area& a) { a.Append(Long + "\r\n" + Long); },
                 Long + "\r\n" + Long, std::nullopt, true, true},
        EditCase{"DeleteBeforeADisplayBreakTakesTheCharacterAfterIt",
                 [](Area& a) {
                     a.Append(Long);
                     a.AtPosition(Chunk);  // at the end of the first display line
                     a.results.Delete(a.cursor);
                 },
                 Repeated(4999, 'a'), Chunk},
        EditCase{"BackspaceAfterADisplayBreakTakesTheCharacterBeforeIt",
                 [](Area& a) {
                     a.Append(Long);
                     a.AtPosition(Chunk + 1);  // at the start of the second display line
                     a.results.Backspace(a.cursor);
                 },
                 Repeated(4999, 'a'), Chunk - 1},
        EditCase{"EnterInAParagraphThatGoesOnEndsTheLine",
                 [](Area& a) {
                     a.Append(Long);
                     a.At(Chunk + 10);
                     a.results.Enter(a.cursor);
                 },
                 Repeated(Chunk + 10, 'a') + "\r\n" + Repeated(5000 - Chunk - 10, 'a'), Chunk + 11},
        EditCase{"SoftLineBreakIsALineEnd",
                 [](Area& a) {
                     a.results.Type(a.cursor, "Trieda");
                     a.results.SoftBreak(a.cursor);
                     a.results.Type(a.cursor, "5.A");
                 },
                 "Trieda\r\n5.A", 10},
        EditCase{"EmptyParagraphThatGoesOnEndsNoLine",
                 [](Area& a) {
                     a.Append(Long);
                     a.Select(Chunk, 5000);  // the whole second display line
                     a.results.Delete(a.cursor);
                     ziaci::Lines(a.results).Add(QStringLiteral("x"));
                 },
                 Repeated(Chunk, 'a') + "\r\nx", std::nullopt},
        EditCase{"PasteGoesInInDisplayLinesOverTheSelection",
                 [](Area& a) {
                     a.Append("abc\r\ndef");
                     a.Select(1, 6);
                     a.results.Paste(a.cursor, Repeated(9000, 'b') + "\r\nc");
                 },
                 "a" + Repeated(9000, 'b') + "\r\ncf", 9003, true, true},
        EditCase{"PasteOfLineEndsOfEachKind",
                 [](Area& a) { a.results.Paste(a.cursor, QStringLiteral("a\r\nb\nc\rd")); },
                 "a\r\nb\r\nc\r\nd", 7},
        EditCase{"UndoAndRedoOfAPaste",
                 [](Area& a) {
                     a.Append("x\r\n");
                     a.At(3);
                     a.results.Paste(a.cursor, Long);
                     a.results.Document()->undo();
                     a.results.Document()->redo();
                     a.results.Document()->undo();
                 },
                 "x\r\n", std::nullopt},
        EditCase{"RightCrossesADisplayBreakInOneKey",
                 [](Area& a) {
                     a.Append(Long);
                     a.AtPosition(Chunk);
                     a.Move(QTextCursor::Right);
                 },
                 Long, Chunk + 1},
        EditCase{"LeftCrossesADisplayBreakInOneKey",
                 [](Area& a) {
                     a.Append(Long);
                     a.AtPosition(Chunk + 1);
                     a.Move(QTextCursor::Left);
                 },
                 Long, Chunk - 1},
        EditCase{"ShiftLeftAtADisplayLineStartSelectsACharacterThatTypingReplaces",
                 [](Area& a) {
                     a.Append(Long);
                     a.AtPosition(Chunk + 1);
                     a.Move(QTextCursor::Left, true);
                     a.results.Type(a.cursor, "Z");
                 },
                 LongAfterFirst + "Z" + Repeated(5000 - Chunk, 'a'), Chunk},
        EditCase{"WordRightGoesOverTheBreaksOfALongWord",
                 [](Area& a) {
                     a.Append(Repeated(9000, 'a') + " b");
                     a.At(0);
                     a.Move(QTextCursor::WordRight);
                 },
                 Repeated(9000, 'a') + " b", 9001},
        // The bytes of what follows a line end of each kind and a display break keep their
        // place through edits after them and one that joins two lines.
        EditCase{"EditsAfterLineEndsOfEachKind",
                 [](Area& a) {
                     a.Append(QStringLiteral("J\u00E1n\r\n") + Long + "\r\n");
                     a.At(2);
                     a.results.SoftBreak(a.cursor);  // "Já", "n"
                     a.At(5 + Chunk + 3);
                     a.results.Type(a.cursor, "X");
                     a.At(5 + Chunk);
                     a.results.Backspace(a.cursor);
                     a.At(4);
                     a.results.Delete(a.cursor);
                 },
                 QStringLiteral("J\u00E1\r\nn") + Repeated(Chunk + 2, 'a') + "X" +
                     Repeated(5000 - Chunk - 3, 'a') + "\r\n",
                 4},
        EditCase{"TypedInTheMiddle",
                 [](Area& a) {
                     a.Append("abc\r\ndef\r\n");
                     a.At(4);
                     a.results.Type(a.cursor, "Ján");
                 },
                 "abc\r\nJándef\r\n", 7},
        EditCase{"CharacterTheFileCannotHold", [](Area& a) { a.Append("Bj\u00F8rn\r\n"); },
                 "Bj\u00F8rn\r\n", std::nullopt, false},
        EditCase{"CharacterTheFileCannotHoldRemoved",
                 [](Area& a) {
                     a.Append("Bj\u00F8rn\r\n");
                     a.Select(2, 3);
                     a.results.Type(a.cursor, "o");
                 },
                 "Bjorn\r\n", 3},
        EditCase{"EndOfFileMarkPasted",
                 [](Area& a) { a.results.Paste(a.cursor, QStringLiteral("ab\x1A")); }, "ab\x1A", 3,
                 false},
        EditCase{"TextSetWhole",
                 [](Area& a) {
                     a.results.Document()->setPlainText(
                         QStringLiteral("J\u00E1n\nKov\u00E1\u010D\n"));
                 },
                 "J\u00E1n\r\nKov\u00E1\u010D\r\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// A paste or an append, a step at a time, taken back whole where it is cancelled midway: the
// area as it was, and its undo history, so that the next undo takes back what came before.
struct CancelCase {
    const char* label;
    bool paste;
    bool afterAPaste = false;  // where a paste of megabytes ended, the caret left there
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.label; }

class CancelledEditTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledEditTest, LeavesTheAreaAndItsUndoHistoryAsBefore) {
    Area area;
    area.Append("Ján\r\n");
    area.results.Type(area.cursor, "typed");
    if (GetParam().afterAPaste) area.results.Paste(area.cursor, Repeated(3 << 20, 'p'));
    const QString before = area.results.Text();
    const int undoSteps = area.results.Document()->availableUndoSteps();
    const QString text = Repeated(3 << 20, 'n');  // steps of 2^20 characters
    CancelAt cancel(2);
    {
        const ziaci::WatchProgress watch(cancel);
        if (GetParam().paste) {
            if (!GetParam().afterAPaste) area.At(2);
            EXPECT_THROW(area.results.Paste(area.cursor, text), ziaci::ECancelled);
        } else {
            EXPECT_THROW(area.results.Append({text}), ziaci::ECancelled);
        }
    }
    EXPECT_EQ(cancel.reports, 2);
    EXPECT_TRUE(area.results.Text() == before);
    EXPECT_EQ(area.results.FileBytes(), ziaci::EncodeForPupilFile(before));
    EXPECT_EQ(area.results.Document()->availableUndoSteps(), undoSteps);
    EXPECT_FALSE(area.results.Document()->isRedoAvailable());
    // The next long edit is one undo command again.
    area.results.Paste(area.cursor, Repeated(3 << 20, 'q'));
    area.results.Document()->undo();
    EXPECT_TRUE(area.results.Text() == before);
    area.results.Document()->undo();  // the paste before, or the typing
    if (GetParam().afterAPaste) area.results.Document()->undo();
    EXPECT_TRUE(area.results.Text() == "Ján\r\n");
}

INSTANTIATE_TEST_SUITE_P(Edits, CancelledEditTest,
                         ::testing::Values(CancelCase{"Paste", true}, CancelCase{"Append", false},
                                           CancelCase{"PasteAfterAPaste", true, true},
                                           CancelCase{"AppendAfterAPaste", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A long append and a long paste tell their progress between steps, so that the window is
// served and the user can stop them.
TEST(ResultsDocumentProgressTest, LongEditsTellProgressBetweenSteps) {
    for (const bool paste : {false, true}) {
        Area area;
        CancelAt never(0);
        const ziaci::WatchProgress watch(never);
        const QString text = Repeated(5 << 20, 'n');
        if (paste) {
            area.results.Paste(area.cursor, text);
        } else {
            area.results.Append({text.left(3 << 20), text.mid(3 << 20)});
        }
        EXPECT_GE(never.reports, 3) << (paste ? "paste" : "append");
        EXPECT_EQ(area.results.Length(), 5 << 20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
