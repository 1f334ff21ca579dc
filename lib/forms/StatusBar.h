// The system's status bar with fixed-width panels; the last panel reaches the right edge.
#pragma once
#include <string>
#include <vector>

#include "Control.h"

namespace forms {

class TStatusBar : public TControl {
public:
    // One panel per width, in pixels.
    TStatusBar(TComponent* owner, TWinControl* parent, std::vector<int> panelWidths);

    int PanelCount() const { return static_cast<int>(texts_.size()); }
    const std::string& PanelText(int index) const { return texts_.at(static_cast<size_t>(index)); }
    void SetPanelText(int index, std::string text);

    void Dispatch(TMessage& message) override;

protected:
    void ScaleMetrics(int toDpi, int fromDpi) override;

private:
    void UpdateParts();
    std::vector<int> widths_;
    std::vector<std::string> texts_;
};

}  // namespace forms
