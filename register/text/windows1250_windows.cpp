// The code page by the system's own conversions: Qt for Windows comes without ICU here.
#include <windows.h>

#include "text/windows1250.h"

namespace ziaci {
namespace {

constexpr UINT CodePage = 1250;

}  // namespace

std::optional<QByteArray> EncodeWindows1250(QStringView text) {
    if (text.isEmpty()) return QByteArray();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    // Without WC_NO_BEST_FIT_CHARS the system turns ø into o and the like, an alteration the
    // file must never get; with it, any character without its own byte sets the flag.
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                           nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    ::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size, nullptr,
                          &usedDefault);
    if (usedDefault) return std::nullopt;
    return bytes;
}

QString DecodeWindows1250(std::string_view bytes) {
    if (bytes.empty()) return QString();
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(CodePage, 0, bytes.data(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    ::MultiByteToWideChar(CodePage, 0, bytes.data(), length,
                          reinterpret_cast<wchar_t*>(text.data()), size);
    return text;
}

}  // namespace ziaci
