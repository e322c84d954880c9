#include "text/pupil_text.h"

#include <cstring>

#include "text/windows1250.h"

namespace ziaci {

std::optional<QByteArray> EncodeForPupilFile(QStringView text) {
    if (text.contains(QChar(EndOfFileMark))) return std::nullopt;
    return EncodeWindows1250(text);
}

std::optional<QByteArray> EncodeDocumentForPupilFile(QStringView raw, std::span<const int> joins) {
    const std::array<std::int16_t, 65536>& byteOf = Windows1250Bytes();
    // At most two bytes a character; the pages past the end are never touched.
    QByteArray bytes(raw.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    const char16_t* const begin = raw.utf16();
    const char16_t* const end = begin + raw.size();
    auto join = joins.begin();
    for (const char16_t* at = begin; at != end;) {
        std::uint64_t four;
        if (end - at >= 4 &&
            (std::memcpy(&four, at, sizeof four), (four & 0xFF80'FF80'FF80'FF80u) == 0)) {
            for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(at[i]);
            at += 4;
            out += 4;
            continue;
        }
        const char16_t c = *at;
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            const auto offset = static_cast<int>(at - begin);
            while (join != joins.end() && *join < offset) ++join;
            if (join == joins.end() || *join != offset) {
                *out++ = '\r';
                *out++ = '\n';
            }
        } else {
            const std::int16_t byte = byteOf[c];
            if (byte < 0) return std::nullopt;
            *out++ = static_cast<char>(byte);
        }
        ++at;
    }
    bytes.truncate(out - bytes.data());
    if (bytes.contains(EndOfFileMark)) return std::nullopt;
    return bytes;
}

}  // namespace ziaci
