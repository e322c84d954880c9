#include "text/windows1250.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ziaci {

std::optional<QByteArray> EncodeWindows1250(QStringView text) {
    // The encoder puts byte 1A (which readers take as the end of the file) in place of a
    // character it cannot represent and only raises its error flag, so the flag decides.
    // Stateless: half a surrogate pair at the end is an error, not kept for a next call.
    QStringEncoder encoder("windows-1250", QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return std::nullopt;
    return bytes;
}

QString DecodeWindows1250(std::string_view bytes) {
    QStringDecoder decoder("windows-1250");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace ziaci
