// libheif.dll, loaded at run time from the plug-in's own folder (libde265.dll
// beside it): the library is LGPL, so it ships as a DLL a user may replace,
// and a plug-in without it still serves every other format.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_properties.h>
#include <libheif/heif_tiling.h>

namespace ifnorva {

// The functions of libheif that the HEIF decoder calls.
struct HeifLibrary {
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
    decltype(&heif_context_set_max_decoding_threads) context_set_max_decoding_threads;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_image_handle_get_width) image_handle_get_width;
    decltype(&heif_image_handle_get_height) image_handle_get_height;
    decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
    decltype(&heif_image_handle_get_luma_bits_per_pixel) image_handle_get_luma_bits_per_pixel;
    decltype(&heif_image_handle_get_color_profile_type) image_handle_get_color_profile_type;
    decltype(&heif_image_handle_get_nclx_color_profile) image_handle_get_nclx_color_profile;
    decltype(&heif_nclx_color_profile_free) nclx_color_profile_free;
    decltype(&heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size;
    decltype(&heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc;
    decltype(&heif_decoding_options_free) decoding_options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_get_primary_width) image_get_primary_width;
    decltype(&heif_image_get_primary_height) image_get_primary_height;
    decltype(&heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
    decltype(&heif_image_release) image_release;
    // Of libheif 1.18 and later; null in an older libheif.dll, which then
    // turns and mirrors the picture itself.
    decltype(&heif_image_handle_get_item_id) image_handle_get_item_id;
    decltype(&heif_item_get_transformation_properties) item_get_transformation_properties;
    decltype(&heif_item_get_properties_of_type) item_get_properties_of_type;
    decltype(&heif_item_get_property_transform_mirror) item_get_property_transform_mirror;
    decltype(&heif_item_get_property_transform_rotation_ccw) item_get_property_transform_rotation_ccw;
    // Of libheif 1.17 and later; null in an older one.
    decltype(&heif_image_handle_get_ispe_width) image_handle_get_ispe_width;
    decltype(&heif_image_handle_get_ispe_height) image_handle_get_ispe_height;
    // Of libheif 1.19 and later; null in an older one.
    decltype(&heif_image_handle_get_image_tiling) image_handle_get_image_tiling;
};

// The table, loaded on the first call; null when libheif.dll (or libde265.dll
// that it needs) is missing or lacks one of the functions. Kept loaded until
// the plug-in goes: no decode can outlive it.
const HeifLibrary* Heif();

}  // namespace ifnorva
