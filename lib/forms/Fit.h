// The size a picture is shown at in an area: scaled down with its proportions
// kept when it is larger in either direction, else its own.
#pragma once
#include <windows.h>

namespace forms {

// With a side of the picture 0 there is no proportion to keep: its own size.
SIZE FitInto(int width, int height, int areaWidth, int areaHeight);

}  // namespace forms
