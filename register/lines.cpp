/*
 * Appends result lines to a ResultsText and saves its whole text, encoding all of it before Save
 * is called, so text that cannot be encoded throws before any byte is written.
 */
#include "lines.h"

#include <utility>

#include "errors.h"
#include "file/save.h"
#include "text/pupil_text.h"

namespace ziaci {

void Lines::Add(QString line) {
    TextParts parts;
    parts.push_back(std::move(line));
    Add(std::move(parts));
}

void Lines::Add(TextParts line) {
    static const QString lineEnd = QStringLiteral("\r\n");
    // With "a" lacking its line end, adding "b" gives "a\r\nb", again without one, and the next
    // Add supplies it.
    if (text_.EndsAtLineStart()) {
        line.push_back(lineEnd);
    } else {
        line.insert(line.begin(), lineEnd);
    }
    text_.Append(std::move(line));
}

QByteArray Lines::FileBytes() const {
    std::optional<QByteArray> bytes = text_.FileBytes();
    if (!bytes) {
        throw EWriteError("The results area holds text that cannot be stored in the pupil file");
    }
    return std::move(*bytes);
}

std::optional<SavedFile> Lines::SaveTo(SaveTarget& target, Clock& clock) const {
    const QByteArray bytes = FileBytes();
    // Only borrows from bytes, which must therefore outlive both Save and SavedFileOf.
    const std::string_view saved(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::optional<FileIdentity> identity = Save(target, saved);
    if (!identity) return std::nullopt;
    return SavedFileOf(*identity, saved, clock.Now());
}

std::optional<SavedFile> Lines::SaveToFile(const QString& name, Clock& clock) const {
    return SaveTo(*OpenSaveTarget(name), clock);
}

bool Lines::Storable() const { return text_.FileBytes().has_value(); }

}  // namespace ziaci
