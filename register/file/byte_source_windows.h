#pragma once

#include <windows.h>

// The Windows reading's one call into the system that tests replace: Wine's ReOpenFile opens the
// file by its name again, which may then lead to another file.
namespace ziaci {

using ReOpenFileFunction = HANDLE(WINAPI*)(HANDLE original, DWORD access, DWORD share, DWORD flags);

// Makes readings call `reopen` in place of ReOpenFile; nullptr puts the system's back.
void UseReOpenFile(ReOpenFileFunction reopen);

}  // namespace ziaci
