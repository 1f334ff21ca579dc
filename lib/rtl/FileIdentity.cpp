/*
 * Opens what a path leads to just long enough to read its volume serial number and file index,
 * which together identify it.
 */
#include "FileIdentity.h"

#include <windows.h>

#include "AnsiText.h"
#include "Handles.h"

namespace rtl {

bool IdentityOf(const std::string& path, FileIdentity& id) {
    // Backup semantics opens directories too; no access right is needed to read the identity.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The ANSI call cannot name marked or overlong paths, so those are widened first.
    const TFileHandle file(NeedsWidePath(path) ? CreateFileW(ToWidePath(path).c_str(), 0, share, nullptr, OPEN_EXISTING,
                                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                               : CreateFileA(path.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info)) return false;
    // Written only once both calls have succeeded; on failure the caller's id keeps its old value.
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

}  // namespace rtl
