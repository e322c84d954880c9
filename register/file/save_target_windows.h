#pragma once

#include <windows.h>

// The Windows save's one call into the system that tests replace: a real desktop's replace
// can fail half-way, or meet a scanner's brief hold, in ways Wine never shows.
namespace ziaci {

using ReplaceFileFunction = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                          DWORD flags, LPVOID, LPVOID);

// Makes saves call `replace` in place of ReplaceFileW; nullptr puts the system's back.
void UseReplaceFile(ReplaceFileFunction replace);

}  // namespace ziaci
