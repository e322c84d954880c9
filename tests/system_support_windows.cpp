#include <windows.h>

#include <QDir>

#include "system_support.h"

namespace ziaci::test {

// Sharing modes: a save shares nothing, a reader shares reading.
FileHold::FileHold(const QString& name, bool exclusive)
    : handle_(reinterpret_cast<long long>(
          ::CreateFileW(QDir::toNativeSeparators(name).toStdWString().c_str(),
                        exclusive ? GENERIC_WRITE : GENERIC_READ, exclusive ? 0 : FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

FileHold::~FileHold() {
    if (Held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool FileHold::Held() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

// A folder that refuses new files to its user needs rights that Wine, run as root, never
// enforces; on Windows a share made read-only or a denying entry does it.
UnwritableFolder::UnwritableFolder(const QString& path) : path_(path) {}
UnwritableFolder::~UnwritableFolder() = default;

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace ziaci::test
