#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The pupil file's single-byte code page. Every byte decodes to a character and back unchanged;
// a character outside the code page has no byte.
namespace ziaci {

// No value when `text` holds a character that Windows-1250 cannot represent.
std::optional<QByteArray> EncodeWindows1250(QStringView text);
// The same into `out`, which has room for text.size() bytes; false at the first character
// without a byte, having written some bytes before it.
bool EncodeWindows1250Into(QStringView text, char* out);

// Each UTF-16 code unit's byte, or -1 where it has none; a surrogate, half a character, never
// has one.
const std::array<std::int16_t, 65536>& Windows1250Bytes();

// By the system's own conversion: ICU through Qt, or Windows' code page 1250.

QString DecodeWindows1250(std::string_view bytes);

}  // namespace ziaci
