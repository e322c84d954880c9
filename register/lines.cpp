#include "lines.h"

#include "errors.h"
#include "pupil_file.h"

namespace ziaci {

void Lines::Add(const QString& line) {
    static const QString lineEnd = QStringLiteral("\r\n");
    text_.Append(text_.EndsAtLineStart() ? line + lineEnd : lineEnd + line);
}

FileIdentity Lines::SaveToFile(const QString& name) const {
    const std::optional<QByteArray> bytes = EncodeForPupilFile(text_.Text());
    if (!bytes) {
        throw EWriteError("The results area holds text that cannot be stored in the pupil file");
    }
    return WritePupilFile(name,
                          std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())));
}

}  // namespace ziaci
