// The code page by the system's own conversions: Qt for Windows comes without ICU here.
#include <windows.h>

#include "text/windows1250.h"

namespace ziaci {
namespace {

constexpr UINT CodePage = 1250;

}  // namespace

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
