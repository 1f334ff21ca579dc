// Directory search one entry at a time, in the file system's order.
#pragma once
#include <windows.h>

#include <string>

namespace rtl {

enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3f,
};

// A search under way; the record owns its search handle and closes it when it
// goes, however the search ends.
struct TSearchRec {
    TSearchRec() = default;
    ~TSearchRec();
    TSearchRec(const TSearchRec&) = delete;
    TSearchRec& operator=(const TSearchRec&) = delete;

    std::string Name;  // the entry's name without its directory
    int Attr = 0;      // its attribute bits
    long long Size = 0;
    HANDLE FindHandle = INVALID_HANDLE_VALUE;
    int ExcludeAttr = 0;
    WIN32_FIND_DATAA FindData{};
};

// Entries whose hidden, system, volume or directory bits are not in attr are
// passed over. 0 on success, else the system error code. A search that rec
// still holds is closed first.
int FindFirst(const std::string& pattern, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

}  // namespace rtl
