// A list box for walking the directory tree, as the platform's directory list:
// the drives, the shown directory's ancestors from its root down, the shown
// directory itself (selected) and its subdirectories, each level indented.
// A double-click or Enter on an entry moves there. The shown directory is also
// the process's current directory. Paths are ANSI text, with the marked
// characters of rtl::ToMarkedAnsi where the code page cannot spell a name.
#pragma once
#include <string>
#include <vector>

#include "ListBox.h"

namespace forms {

class TDirectoryListBox : public TListBox {
public:
    // Starts at the process's current directory.
    TDirectoryListBox(TComponent* owner, TWinControl* parent);

    // The absolute path of the directory shown; a root keeps its backslash (d:\).
    const std::string& Directory() const { return directory_; }
    // Moves to directory, taken relative to the one shown, and makes it the
    // process's current directory; then OnChange runs. An empty text, or one that
    // names the directory shown (letter case ignored), does nothing. A directory
    // that cannot be entered raises rtl::EInOutError and the list stays as it was.
    void SetDirectory(const std::string& directory);

    // The directory that line index stands for.
    const std::string& EntryPath(int index) const { return paths_.at(static_cast<size_t>(index)); }
    // The line of the directory shown.
    int CurrentIndex() const { return current_; }

    TNotifyEvent OnChange;

    void Dispatch(TMessage& message) override;

protected:
    void CommandNotify(WORD code) override;

private:
    void Rebuild();
    void OpenSelected();

    std::string directory_;
    std::vector<std::string> paths_;
    int current_ = -1;
};

}  // namespace forms
