/*
 * Walks a directory through one record: FindFirst opens the search and fixes the exclusion mask,
 * then it and FindNext both rely on Matching to skip excluded entries and fill the result fields.
 */
#include "FileSearch.h"

#include <utility>

#include "Handles.h"

namespace rtl {

namespace {

int Matching(TSearchRec& rec) {
    while ((rec.FindData.dwFileAttributes & static_cast<DWORD>(rec.ExcludeAttr)) != 0) {
        if (!FindNextFileA(rec.FindHandle, &rec.FindData)) return static_cast<int>(GetLastError());
    }
    rec.Name = rec.FindData.cFileName;
    rec.Attr = static_cast<int>(rec.FindData.dwFileAttributes);
    rec.Size = (static_cast<long long>(rec.FindData.nFileSizeHigh) << 32) | rec.FindData.nFileSizeLow;
    return 0;
}

}  // namespace

TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(const std::string& pattern, int attr, TSearchRec& rec) {
    FindClose(rec);
    // Only these four bits can exclude: attr 0x10 (faDirectory) gives mask 0x0e, so read-only
    // entries still come through.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    rec.FindHandle = FindFirstFileA(pattern.c_str(), &rec.FindData);
    if (rec.FindHandle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    const int r = Matching(rec);
    if (r != 0) FindClose(rec);
    return r;
}

int FindNext(TSearchRec& rec) {
    if (!FindNextFileA(rec.FindHandle, &rec.FindData)) return static_cast<int>(GetLastError());
    return Matching(rec);
}

// The record is emptied as the temporary owner closes the handle, so a second call does nothing.
void FindClose(TSearchRec& rec) { const TFindHandle search(std::exchange(rec.FindHandle, INVALID_HANDLE_VALUE)); }

}  // namespace rtl
