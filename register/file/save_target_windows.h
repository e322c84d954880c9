#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

// The Windows save's one call into the system that tests replace: a real desktop's replace
// can fail half-way, or meet a scanner's brief hold, in ways Wine never shows.
namespace ziaci {

using ReplaceFileFunction = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                          DWORD flags, LPVOID, LPVOID);

// Makes saves call `replace` in place of ReplaceFileW; nullptr puts the system's back.
void UseReplaceFile(ReplaceFileFunction replace);

// The save's calls for a file's access list, which tests replace too: Wine keeps no access
// list on its files.
using GetSecurityInfoFunction = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*,
                                               PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*);
using SetSecurityInfoFunction = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID,
                                               PSID, PACL, PACL);

// Makes saves call `get` and `set` in place of GetSecurityInfo and SetSecurityInfo; nullptr puts
// the system's back.
void UseSecurityInfo(GetSecurityInfoFunction get, SetSecurityInfoFunction set);

}  // namespace ziaci
