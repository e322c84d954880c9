#include "pupil_file.h"

#include "windows1250.h"

namespace ziaci {

std::optional<QByteArray> EncodeForPupilFile(QStringView text) {
    if (text.contains(QChar(EndOfFileMark))) return std::nullopt;
    return EncodeWindows1250(text);
}

}  // namespace ziaci
