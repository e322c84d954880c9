/*
 * Encodes UTF-16 text as Windows-1250 through a reverse table, built on first use by decoding all
 * 256 bytes one by one. The encoder that returns a QByteArray only provides the buffer; the other
 * does the writing. Both give up at the first character without a byte.
 */
#include "text/windows1250.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ziaci {

const std::array<std::int16_t, 65536>& Windows1250Bytes() {
    // Made from the system's own decoding of every byte, so that the two directions agree by
    // construction.
    static const std::unique_ptr<std::array<std::int16_t, 65536>> table = [] {
        auto made = std::make_unique<std::array<std::int16_t, 65536>>();
        made->fill(-1);
        for (int byte = 0; byte < 256; ++byte) {
            const QString character = DecodeWindows1250(std::string(1, static_cast<char>(byte)));
            // A byte that decodes to the replacement character gets no entry, so U+FFFD in a text
            // is refused.
            if (character.size() == 1 && character.front() != QChar::ReplacementCharacter) {
                (*made)[character.front().unicode()] = static_cast<std::int16_t>(byte);
            }
        }
        return made;
    }();
    return *table;
}

bool EncodeWindows1250Into(QStringView text, char* out) {
    const std::array<std::int16_t, 65536>& byteOf = Windows1250Bytes();
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        // Four ASCII characters at a time: most of a class list is.
        std::uint64_t four;
        // The length is tested first, so the 8-byte copy never reads past the end. The mask covers
        // bits 7 to 15 of each unit: one 'é' (0x00E9) sends the next character through the table
        // instead.
        if (end - at >= 4 &&
            (std::memcpy(&four, at, sizeof four), (four & 0xFF80'FF80'FF80'FF80u) == 0)) {
            for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(at[i]);
            at += 4;
            out += 4;
            continue;
        }
        const std::int16_t byte = byteOf[*at++];
        if (byte < 0) return false;
        *out++ = static_cast<char>(byte);
    }
    return true;
}

std::optional<QByteArray> EncodeWindows1250(QStringView text) {
    // One byte per UTF-16 unit, so a successful run fills the buffer exactly.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    if (!EncodeWindows1250Into(text, bytes.data())) return std::nullopt;
    return bytes;
}

}  // namespace ziaci
