// Which file or directory a path leads to, links followed: two paths lead to
// the same one exactly when their identities are equal.
#pragma once
#include <string>

namespace rtl {

struct FileIdentity {
    unsigned long volume = 0;
    unsigned long indexHigh = 0;
    unsigned long indexLow = 0;
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};

// False when the path cannot be opened.
bool IdentityOf(const std::string& path, FileIdentity& id);

}  // namespace rtl
