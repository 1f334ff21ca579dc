// The system's list box. Its lines are kept as ANSI text exactly as given and
// shown through the wide API.
#pragma once
#include <string>
#include <vector>

#include "Control.h"

namespace forms {

class TListBox;

// The lines of a list box.
class TListBoxItems {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Strings(int index) const { return lines_.at(static_cast<size_t>(index)); }
    int Add(std::string line);
    void Insert(int index, std::string line);
    void Delete(int index);
    void Clear();
    // Replaces every line at once, the control redrawn once at the end.
    void Assign(std::vector<std::string> lines);

private:
    friend class TListBox;
    explicit TListBoxItems(TListBox& owner) : owner_(owner) {}
    TListBox& owner_;
    std::vector<std::string> lines_;
};

class TListBox : public TControl {
public:
    TListBox(TComponent* owner, TWinControl* parent);

    TListBoxItems& Items() { return items_; }
    const TListBoxItems& Items() const { return items_; }

    // The selected line, -1 when none is.
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemHeight(int height);

    TNotifyEvent OnDblClick;

protected:
    void CommandNotify(WORD code) override;
    void ScaleMetrics(int toDpi, int fromDpi) override;

private:
    friend class TListBoxItems;
    TListBoxItems items_;
    int itemHeight_ = 0;  // as set; 0 while the font decides
};

}  // namespace forms
