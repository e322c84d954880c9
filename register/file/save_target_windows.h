#pragma once

#include <windows.h>

#include <string>

// The Windows save's one call into the system that tests replace: a real desktop's replace
// can fail half-way, or meet a scanner's brief hold, in ways Wine never shows.
namespace ziaci {

using ReplaceFileFunction = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                          DWORD flags, LPVOID, LPVOID);

// Makes saves call `replace` in place of ReplaceFileW; nullptr puts the system's back.
void UseReplaceFile(ReplaceFileFunction replace);

// An absolute path (native separators, cleaned) in the form that the system takes beyond
// MAX_PATH, "\\?\C:\..." or "\\?\UNC\server\share\...", where it or a name that a save makes
// beside it would reach MAX_PATH; a shorter one as it is, so that device names such as NUL keep
// their meaning. Without it a save into a Documents folder deep enough fails where the system's
// long paths are not enabled; Wine never enforces the limit, so tests check the form.
std::wstring LongPathForm(const std::wstring& path);

}  // namespace ziaci
