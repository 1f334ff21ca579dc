// What a picture control shows: one bitmap, read from a file or given by the program.
#pragma once
#include <functional>
#include <string>

#include "Bitmap.h"

namespace forms {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The bitmap shown; empty when there is none.
    const TBitmap& Bitmap() const { return bitmap_; }
    int Width() const { return bitmap_.Width(); }
    int Height() const { return bitmap_.Height(); }

    // Reads the file with the reader for its extension: ".bmp" (any case) is
    // the only one. When it cannot, it throws and the picture stays as it was.
    void LoadFromFile(const std::string& path);
    // Shows graphic: a copy that shares its pixels until one of the two changes;
    // null shows nothing.
    void SetGraphic(const TBitmap* graphic);

    // Raised whenever the picture has been replaced.
    std::function<void()> OnChange;

private:
    void Changed();
    TBitmap bitmap_;
};

}  // namespace forms
