#include "lines.h"

#include <utility>

#include "errors.h"
#include "pupil_file.h"

namespace ziaci {

void Lines::Add(QString line) {
    static const QString lineEnd = QStringLiteral("\r\n");
    if (text_.EndsAtLineStart()) {
        line += lineEnd;  // in place: a result line of a long name is not copied again
    } else {
        line.prepend(lineEnd);
    }
    text_.Append(std::move(line));
}

SavedFile Lines::SaveToFile(const QString& name) const {
    const std::optional<QByteArray> bytes = EncodeForPupilFile(text_.Text());
    if (!bytes) {
        throw EWriteError("The results area holds text that cannot be stored in the pupil file");
    }
    const std::string_view saved(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    return SavedFileOf(WritePupilFile(name, saved), saved);
}

}  // namespace ziaci
