// The Susie plug-in host: the plug-ins of one directory, and the bitmap of the
// last decoded picture.
#pragma once
#include <windows.h>

#include <memory>

#include "rtl/Sync.h"
#include "susie/Susie.h"

namespace forms {
class TBitmap;
}

// The interface's record and entry points, by the host's names.
using TSpiPictureInfo = SusiePictureInfo;
using TSpiIsSupported = SusieIsSupported;
using TSpiGetPictureInfo = SusieGetPictureInfo;
using TSpiGetPicture = SusieGetPicture;
using TSpiGetPictureScaled = SusieGetPictureScaled;
using TSpiGetPictureInto = SusieGetPictureInto;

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
    FARPROC GetPictureScaled = nullptr;  // optional: plug-ins without it are asked for the whole picture
    FARPROC GetPictureInto = nullptr;    // optional: plug-ins without it hand the whole picture in blocks
    FARPROC GetArchiveInfo = nullptr;
    FARPROC GetFile = nullptr;
    // A thread is in one of its calls: no other enters it meanwhile (the
    // host's gate lock guards this).
    bool Busy = false;
};

// A picture decoded apart from the host's current one, on any thread: what
// the window's thread then adopts.
struct TSpiPicture {
    std::unique_ptr<forms::TBitmap> bitmap;
    int width = 0, height = 0;  // the picture's own size, as GetPictureInfo reported it
    int colorDepth = 0;
    TSpi_plugin* plugin = nullptr;  // the plug-in that read it
    DWORD error = 0;                // the system's error of a transfer that failed
};

class TSpiload {
public:
    TSpiload();
    ~TSpiload();
    TSpiload(const TSpiload&) = delete;
    TSpiload& operator=(const TSpiload&) = delete;

    // Loads every "*.SPI" library of dir that has "IsSupported" and "GetPicture",
    // in the order of the file search; others are released and skipped silently.
    void LoadPlugins(const char* dir);
    // Makes name the current file and chooses the first plug-in that accepts it:
    // 1 when one does (it becomes Current), 0 otherwise (Current unchanged).
    char SetFile(const char* name);
    char FindPlugin();
    // Decodes the current file with Current into a new Bitmap: 1 on success.
    // Whatever the plug-in hands back is checked before it is read. Given the
    // panel that the picture is fitted into, a plug-in that can reduce is
    // asked for the picture at about the fitted size when it is larger than
    // the panel; PictureWidth and PictureHeight keep the picture's own size.
    // progress (or null) and data go to the plug-in, which stops when progress says so.
    char Decode(int panelWidth = 0, int panelHeight = 0, FARPROC progress = nullptr, LONG data = 0);
    void FreeBitmap();
    // Whether Bitmap holds a reduced picture (smaller than PictureWidth x PictureHeight).
    bool Reduced() const;

    // Decodes name as SetFile and Decode would, into out, leaving every field
    // of the host alone: any thread may call it while the window's thread
    // reads them. progress (or null) and data go to the plug-in, which stops
    // when progress says so; a wait for a plug-in busy on another thread ends
    // then too. 1 on success; out changes only then.
    char DecodeFile(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress,
                    LONG data) const;
    // The same, where only plug-ins that can reduce are asked, for a picture
    // larger than the panel (read ahead of a click).
    char DecodeReduced(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress,
                       LONG data) const;
    // Makes name the current file, with picture (decoded apart) as its Bitmap
    // and its plug-in as Current.
    void Adopt(const char* name, TSpiPicture&& picture);

    // A thread waits this long for a plug-in busy on another before it asks
    // the others: a call told to stop ends well within it, one that hangs
    // does not keep the files of other plug-ins waiting.
    static constexpr DWORD kPassOverMs = 1000;

private:
    // What a decode reports beside the pixels.
    struct TDecoded {
        bool informed = false;  // GetPictureInfo answered
        int width = 0, height = 0, colorDepth = 0;
        DWORD error = 0;
    };
    // The first plug-in that accepts name, or null: entered for this thread
    // (see Enter), the caller leaves it. A plug-in busy on another thread
    // past kPassOverMs is asked only after the free ones have refused.
    TSpi_plugin* PluginFor(const char* name, FARPROC progress = nullptr, LONG data = 0) const;
    // Takes plugin for this thread's calls, waiting while another thread is in
    // one, at most boundMs (INFINITE: until it is free) and no longer than
    // progress lets the caller go on: false when it was not taken.
    bool Enter(TSpi_plugin* plugin, DWORD boundMs, FARPROC progress, LONG data) const;
    void Leave(TSpi_plugin* plugin) const;
    class TEntered;
    // DecodeFile, or DecodeReduced when reducingOnly.
    char DecodeChosen(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress, LONG data,
                      bool reducingOnly) const;
    // Decodes name with plugin, entered, into out.
    static char DecodeWith(TSpi_plugin* plugin, const char* name, int panelWidth, int panelHeight, FARPROC progress,
                           LONG data, TSpiPicture& out, TDecoded& decoded);
    // Where a plug-in reads the picture: a file name, or a block of bytes.
    struct TInput {
        LPCSTR buf;
        LONG len;
        UINT flag;
    };
    // Decodes name, through the memory form (or its short name) when the ANSI calls cannot name it.
    static char DecodeInto(TSpi_plugin* plugin, const char* name, forms::TBitmap& bitmap, int panelWidth,
                           int panelHeight, FARPROC progress, LONG data, TDecoded& decoded);
    static char DecodeFrom(TSpi_plugin* plugin, const TInput& in, forms::TBitmap& bitmap, int panelWidth,
                           int panelHeight, FARPROC progress, LONG data, TDecoded& decoded);

public:
    // The host's state: the window's thread's alone (or the one thread of a
    // caller without others). Other threads call DecodeFile and DecodeReduced,
    // which hand back pictures of their own for the window's thread to Adopt.
    char Ready = 0;
    char* PluginDir = nullptr;
    char* FileName = nullptr;
    TSpi_plugin* Plugins = nullptr;
    TSpi_plugin* Current = nullptr;
    forms::TBitmap* Bitmap = nullptr;
    int ColorDepth = 0;
    // The size GetPictureInfo reported for the last picture decoded.
    int PictureWidth = 0;
    int PictureHeight = 0;
    DWORD LastError = 0;

private:
    // Guards every plug-in's Busy; the condition wakes those waiting for one.
    mutable rtl::Lock gateLock_;
    mutable rtl::Condition gateFree_;
};
