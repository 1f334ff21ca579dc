#include "DirectoryListBox.h"

#include <algorithm>

#include "../rtl/AnsiText.h"
#include "../rtl/Exceptions.h"
#include "../rtl/Handles.h"
#include "../rtl/SysUtils.h"

namespace forms {

namespace {

// Spaces before a name per level of the tree.
constexpr int kIndent = 2;

// Whether s ends in a real "\" (not the trail byte of a double-byte character).
bool EndsWithSeparator(const std::string& s) { return !s.empty() && rtl::LastDelimiter("\\", s) == s.size() - 1; }

std::string Join(const std::string& dir, const std::string& name) {
    return EndsWithSeparator(dir) ? dir + name : dir + "\\" + name;
}

// Length of the root part of an absolute path, its final "\" included:
// 3 for d:\..., up to the share's "\" for \\server\share\...
size_t RootLength(const std::string& path) {
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        int separators = 0;
        for (size_t i = 2; i < path.size(); ++i) {
            if (rtl::IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
                ++i;
                continue;
            }
            if (path[i] == '\\' && ++separators == 2) return i + 1;
        }
        return path.size();
    }
    if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
    return 0;
}

// The names between the separators of a relative path, stepping over double-byte characters.
std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rtl::IsLeadByte(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size()) {
            part += rest[i];
            part += rest[++i];
        } else if (rest[i] == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += rest[i];
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// The visible subdirectories of dir, in the user's order of names.
std::vector<std::string> Subdirectories(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    const rtl::TFindHandle search(FindFirstFileW(rtl::ToWidePath(Join(dir, "*")).c_str(), &fd));
    if (!search) return names;
    do {
        const std::string name = rtl::ToMarkedAnsi(fd.cFileName);
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") continue;
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        names.push_back(name);
    } while (FindNextFileW(search.Get(), &fd));
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; });
    return names;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(TComponent* owner, TWinControl* parent)
    : TListBox(owner, parent), directory_(rtl::GetCurrentDir()) {
    Rebuild();
}

void TDirectoryListBox::SetDirectory(const std::string& directory) {
    if (directory.empty() || rtl::AnsiLowerCase(directory) == rtl::AnsiLowerCase(directory_)) return;
    std::string target = directory;
    if (RootLength(directory) == 0) {
        if (directory[0] == '\\') {
            // From the root of the directory shown.
            std::string root = directory_.substr(0, RootLength(directory_));
            if (EndsWithSeparator(root)) root.pop_back();
            target = root + directory;
        } else {
            target = Join(directory_, directory);
        }
    }
    if (!(rtl::IsMarked(target) ? SetCurrentDirectoryW(rtl::ToWide(target).c_str())
                                : SetCurrentDirectoryA(target.c_str()))) {
        const DWORD error = GetLastError();
        throw rtl::EInOutError(rtl::SysErrorMessage(error), error);
    }
    directory_ = rtl::GetCurrentDir();
    Rebuild();
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::Rebuild() {
    std::vector<std::string> lines;
    paths_.clear();
    current_ = -1;
    auto add = [&](int level, const std::string& text, std::string path) {
        lines.push_back(std::string(static_cast<size_t>(level * kIndent), ' ') + text);
        paths_.push_back(std::move(path));
    };

    const size_t rootLength = RootLength(directory_);
    std::string root = directory_.substr(0, rootLength);
    if (!EndsWithSeparator(root)) root += '\\';
    const std::vector<std::string> parts = Components(directory_.substr(rootLength));
    const bool onDrive = root.size() == 3 && root[1] == ':';
    const char driveLetter = onDrive ? static_cast<char>(toupper(static_cast<unsigned char>(root[0]))) : 0;

    auto addTree = [&]() {
        add(0, root, root);
        std::string path = root;
        int level = 0;
        for (const std::string& p : parts) {
            path = Join(path, p);
            add(++level, p, path);
        }
        current_ = static_cast<int>(paths_.size()) - 1;
        for (const std::string& name : Subdirectories(directory_)) add(level + 1, name, Join(directory_, name));
    };

    // The other drives stand beside the shown directory's root, so that any drive can be chosen.
    if (!onDrive) addTree();
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        const std::string driveRoot = std::string(1, letter) + ":\\";
        if (letter == driveLetter) addTree();
        // Asked one by one as well: a drive mapped since the system's list was made is missing from it.
        else if ((drives & (1u << i)) || GetDriveTypeA(driveRoot.c_str()) != DRIVE_NO_ROOT_DIR)
            add(0, driveRoot, driveRoot);
    }
    if (onDrive && current_ < 0) addTree();  // a drive the system did not list

    Items().Assign(std::move(lines));
    SetItemIndex(current_);
}

void TDirectoryListBox::OpenSelected() {
    const int index = ItemIndex();
    // A copy: moving rebuilds the entries.
    if (index >= 0 && index < static_cast<int>(paths_.size()))
        SetDirectory(std::string(paths_[static_cast<size_t>(index)]));
}

void TDirectoryListBox::CommandNotify(WORD code) {
    TListBox::CommandNotify(code);
    if (code == LBN_DBLCLK) OpenSelected();
}

void TDirectoryListBox::Dispatch(TMessage& m) {
    if (m.Msg == WM_KEYDOWN && m.WParam == VK_RETURN) {
        TListBox::Dispatch(m);
        OpenSelected();
        return;
    }
    TListBox::Dispatch(m);
}

}  // namespace forms
