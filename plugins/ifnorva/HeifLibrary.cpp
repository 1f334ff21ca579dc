// Loading libheif.dll beside the plug-in and resolving its functions.
#include "HeifLibrary.h"

#include <windows.h>

#include <string>

#include "rtl/Handles.h"

namespace ifnorva {
namespace {

// The name the build copies the library under, beside ifnorva.spi.
constexpr wchar_t kLibraryName[] = L"libheif.dll";

// The folder of this plug-in (not the host's): the host may keep its
// plug-ins anywhere, and the search path need not include them.
std::wstring PluginFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PluginFolder), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename F>
bool Resolve(HMODULE dll, const char* name, F* f) {
    *f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return *f != nullptr;
}

struct Loaded {
    rtl::TModule dll;
    HeifLibrary table{};
    bool complete = false;

    Loaded() {
        const std::wstring folder = PluginFolder();
        if (folder.empty()) return;
        // The altered search path makes libheif's own import of libde265.dll
        // look in libheif's folder first.
        dll.Reset(LoadLibraryExW((folder + kLibraryName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!dll) return;
        HeifLibrary& t = table;
        const HMODULE h = dll.Get();
        // Each member is the function of its name with libheif's prefix.
#define IFNORVA_RESOLVE(f) Resolve(h, "heif_" #f, &t.f)
        complete = IFNORVA_RESOLVE(context_alloc) && IFNORVA_RESOLVE(context_free) &&
                   IFNORVA_RESOLVE(context_read_from_memory_without_copy) &&
                   IFNORVA_RESOLVE(context_set_max_decoding_threads) &&
                   IFNORVA_RESOLVE(context_get_primary_image_handle) && IFNORVA_RESOLVE(image_handle_release) &&
                   IFNORVA_RESOLVE(image_handle_get_width) && IFNORVA_RESOLVE(image_handle_get_height) &&
                   IFNORVA_RESOLVE(image_handle_has_alpha_channel) &&
                   IFNORVA_RESOLVE(image_handle_get_luma_bits_per_pixel) &&
                   IFNORVA_RESOLVE(image_handle_get_color_profile_type) &&
                   IFNORVA_RESOLVE(image_handle_get_raw_color_profile_size) &&
                   IFNORVA_RESOLVE(image_handle_get_raw_color_profile) &&
                   IFNORVA_RESOLVE(image_handle_get_nclx_color_profile) && IFNORVA_RESOLVE(nclx_color_profile_free) &&
                   IFNORVA_RESOLVE(decoding_options_alloc) && IFNORVA_RESOLVE(decoding_options_free) &&
                   IFNORVA_RESOLVE(decode_image) && IFNORVA_RESOLVE(image_get_primary_width) &&
                   IFNORVA_RESOLVE(image_get_primary_height) && IFNORVA_RESOLVE(image_get_bits_per_pixel_range) &&
                   IFNORVA_RESOLVE(image_get_plane_readonly) && IFNORVA_RESOLVE(image_release);
        if (!(IFNORVA_RESOLVE(image_handle_get_item_id) && IFNORVA_RESOLVE(item_get_transformation_properties) &&
              IFNORVA_RESOLVE(item_get_properties_of_type) && IFNORVA_RESOLVE(item_get_property_transform_mirror) &&
              IFNORVA_RESOLVE(item_get_property_transform_rotation_ccw)))
            t.item_get_transformation_properties = nullptr;
        if (!(IFNORVA_RESOLVE(image_handle_get_ispe_width) && IFNORVA_RESOLVE(image_handle_get_ispe_height)))
            t.image_handle_get_ispe_width = nullptr;
        IFNORVA_RESOLVE(image_handle_get_image_tiling);
#undef IFNORVA_RESOLVE
    }
};

}  // namespace

const HeifLibrary* Heif() {
    // Made once, on the first HEIF call, thread-safe as a local static.
    static const Loaded loaded;
    return loaded.complete ? &loaded.table : nullptr;
}

}  // namespace ifnorva
