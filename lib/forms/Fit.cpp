#include "Fit.h"

namespace forms {

SIZE FitInto(int width, int height, int areaWidth, int areaHeight) {
    if ((width <= areaWidth && height <= areaHeight) || width == 0 || height == 0) return SIZE{width, height};
    // Products in 64 bits: a large picture times a large area passes 2^31.
    const long long h = static_cast<long long>(areaWidth) * height / width;
    if (h > areaHeight) return SIZE{static_cast<int>(static_cast<long long>(areaHeight) * width / height), areaHeight};
    return SIZE{areaWidth, static_cast<int>(h)};
}

}  // namespace forms
