// The Susie plug-in host: the plug-ins of one directory, and the bitmap of the
// last decoded picture.
#pragma once
#include <windows.h>

namespace forms {
class TBitmap;
}

// One loaded plug-in, a node of the host's list.
class TSpi_plugin {
public:
    TSpi_plugin() = default;
    ~TSpi_plugin();
    TSpi_plugin(const TSpi_plugin&) = delete;
    TSpi_plugin& operator=(const TSpi_plugin&) = delete;

    DWORD Error = 0;
    HMODULE Module = nullptr;
    TSpi_plugin* Next = nullptr;
    FARPROC IsSupported = nullptr;
    FARPROC GetPictureInfo = nullptr;
    FARPROC GetPicture = nullptr;
    FARPROC GetPreview = nullptr;
    FARPROC GetArchiveInfo = nullptr;
    FARPROC GetFile = nullptr;
};

class TSpiload {
public:
    TSpiload();
    ~TSpiload();
    TSpiload(const TSpiload&) = delete;
    TSpiload& operator=(const TSpiload&) = delete;

    char Ready = 0;
    char* PluginDir = nullptr;
    char* FileName = nullptr;
    char FileExt[32] = {};
    TSpi_plugin* Plugins = nullptr;
    TSpi_plugin* Current = nullptr;
    forms::TBitmap* Bitmap = nullptr;
    int ColorDepth = 0;
    DWORD LastError = 0;
};
