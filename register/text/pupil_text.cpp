#include "text/pupil_text.h"

#include "text/windows1250.h"

namespace ziaci {

std::optional<QByteArray> EncodeForPupilFile(QStringView text) {
    if (text.contains(QChar(EndOfFileMark))) return std::nullopt;
    return EncodeWindows1250(text);
}

bool EncodeDocumentForPupilFile(QStringView raw, std::span<const int> joins, QByteArray& bytes) {
    const std::array<std::int16_t, 65536>& byteOf = Windows1250Bytes();
    // At most two bytes a character; the pages past the end are never touched.
    bytes.resize(raw.size() * 2);
    char* out = bytes.data();
    const char16_t* const begin = raw.utf16();
    const char16_t* const end = begin + raw.size();
    auto join = joins.begin();
    for (const char16_t* at = begin; at != end; ++at) {
        // One look-up a character, a branch only off the code page: a line is a few letters.
        const std::int16_t byte = byteOf[*at];
        if (byte >= 0) {
            *out++ = static_cast<char>(byte);
            continue;
        }
        if (*at != QChar::ParagraphSeparator && *at != QChar::LineSeparator) return false;
        const auto offset = static_cast<int>(at - begin);
        while (join != joins.end() && *join < offset) ++join;
        if (join == joins.end() || *join != offset) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    bytes.resize(out - bytes.data());  // keeps the room for the next time
    return !bytes.contains(EndOfFileMark);
}

}  // namespace ziaci
