#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "file/file_identity.h"
#include "file/save_target.h"
#include "system/clock.h"
#include "text/pupil_text.h"

namespace ziaci {

// A text handed over in parts, each let go once it is in the area: a result line with a name
// of hundreds of megabytes is never held whole beside the area's own copy of it.
using TextParts = std::vector<QString>;

// Where the results area's text lives: the window's document, or memory.
class ResultsText {
public:
    virtual ~ResultsText() = default;
    // The whole text, lines separated by "\r\n".
    virtual QString Text() const = 0;
    // The whole text as the pupil file holds it; none where it holds what the file cannot.
    virtual std::optional<QByteArray> FileBytes() const { return EncodeForPupilFile(Text()); }
    // True when the text is empty or ends with a line end.
    virtual bool EndsAtLineStart() const = 0;
    // The memory that holding `characters` more takes, in bytes; asked from any thread.
    virtual std::uint64_t BytesToAppend(std::uint64_t characters) const { return 2 * characters; }
    // Appends the parts, in which "\r\n" separates lines, at the very end, in order.
    virtual void Append(TextParts parts) = 0;
};

class InMemoryResults final : public ResultsText {
public:
    explicit InMemoryResults(QString text = {}) : text_(std::move(text)) {}
    QString Text() const override { return text_; }
    bool EndsAtLineStart() const override {
        return text_.isEmpty() || text_.endsWith(QLatin1String("\r\n"));
    }
    void Append(TextParts parts) override {
        for (QString& part : parts) text_ += std::exchange(part, QString());
    }

private:
    QString text_;
};

// The results area seen as a list of lines.
class Lines {
public:
    explicit Lines(ResultsText& text) : text_(text) {}

    // Appends `line` as the new last line; supplies a line end the user may have removed.
    void Add(QString line);
    // The same for a line given in parts.
    void Add(TextParts line);
    // The memory that adding `characters` more takes.
    std::uint64_t BytesToAdd(std::uint64_t characters) const {
        return text_.BytesToAppend(characters);
    }

    // Writes the whole text, Windows-1250, byte for byte over the target's file. Throws
    // EWriteError when the text holds a character the code page lacks, and otherwise the
    // errors of Save; the text is kept either way. Returns what the save left, judged on
    // `clock`, where the system told the saved file's identity.
    std::optional<SavedFile> SaveTo(SaveTarget& target, Clock& clock = SystemClock()) const;
    // The same to the file `name`.
    std::optional<SavedFile> SaveToFile(const QString& name, Clock& clock = SystemClock()) const;

    // The whole text as the pupil file holds it; throws the EWriteError of SaveToFile where it
    // holds what the file cannot.
    QByteArray FileBytes() const;
    // False where SaveToFile would throw that EWriteError.
    bool Storable() const;

private:
    ResultsText& text_;
};

}  // namespace ziaci
