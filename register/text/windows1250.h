#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

// The pupil file's single-byte code page. Every byte decodes to a character and back unchanged;
// a character outside the code page has no byte.
namespace ziaci {

// No value when `text` holds a character that Windows-1250 cannot represent.
std::optional<QByteArray> EncodeWindows1250(QStringView text);

QString DecodeWindows1250(std::string_view bytes);

}  // namespace ziaci
