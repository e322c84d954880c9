/*
 * Turns text into Windows-1250 bytes, looking first for the end-of-file mark, which has a byte
 * there.
 */
#include "text/pupil_text.h"

#include "text/windows1250.h"

namespace ziaci {

std::optional<QByteArray> EncodeForPupilFile(QStringView text) {
    if (text.contains(QChar(EndOfFileMark))) return std::nullopt;
    return EncodeWindows1250(text);
}

}  // namespace ziaci
