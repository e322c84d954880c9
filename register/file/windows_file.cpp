#include "file/windows_file.h"

#include <QDir>
#include <QFileInfo>

namespace ziaci {

std::wstring LongPathForm(const std::wstring& path) {
    // Room for the names that a save makes beside its target: ".saved-" or ".old-" and six
    // letters after it, ".ziaci-" and six in its folder.
    constexpr std::size_t besideTarget = 13;
    if (path.size() + besideTarget < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
    if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

// The name as the system takes it: as given, or where it is too long for that, absolute and
// cleaned in the long form (the system cleans no path in that form).
std::wstring Wide(const QString& name) {
    const std::wstring absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(name).absoluteFilePath()))
            .toStdWString();
    std::wstring longForm = LongPathForm(absolute);
    return longForm != absolute ? longForm : QDir::toNativeSeparators(name).toStdWString();
}

}  // namespace ziaci
