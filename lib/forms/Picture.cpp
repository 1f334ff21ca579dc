#include "Picture.h"

#include "../rtl/AnsiText.h"
#include "../rtl/SysUtils.h"

namespace forms {

void TPicture::LoadFromFile(const std::string& path) {
    const std::string ext = rtl::ExtractFileExt(path);
    if (rtl::UpperCase(ext) != ".BMP") throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    TBitmap read;
    read.LoadFromFile(path);
    bitmap_ = read;
    Changed();
}

void TPicture::SetGraphic(const TBitmap* graphic) {
    bitmap_ = graphic ? *graphic : TBitmap();
    Changed();
}

void TPicture::Changed() {
    if (OnChange) OnChange();
}

}  // namespace forms
