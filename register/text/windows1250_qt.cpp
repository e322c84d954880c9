/*
 * Decodes the bytes with a Qt decoder chosen by name, made anew each call.
 */
#include "text/windows1250.h"

#include <QStringDecoder>

namespace ziaci {

QString DecodeWindows1250(std::string_view bytes) {
    QStringDecoder decoder("windows-1250");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace ziaci
