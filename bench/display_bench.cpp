// What showing a picture costs on top of decoding it, in this process:
//   display_bench PHOTO MIXED_FOLDER [--plugins DIR] [--reps N] [--clicks N]
// 1. The bare decode: the bundled plug-in's GetPicture of PHOTO (the baseline).
// 2. Click to painted: the main window at its design size with the fit option
//    on, a click on PHOTO's line until the fitted picture is on the screen; and
//    the host's part of it (choosing the plug-in, decoding into the bitmap).
// 3. Memory while PHOTO is shown, against its 32-bit bitmap size.
// 4. CLICKS clicks over the files of MIXED_FOLDER: GDI objects and private bytes
//    after the last click against their level after the first.
// The window's settings file is written beside this program; bench/display_bench.sh runs it.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "forms/Application.h"
#include "forms/Bitmap.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "tarvosel1.h"
#include "Clicks.h"
#include "Probes.h"
#include "Timing.h"

using bench::GdiObjects;
using bench::Median;
using bench::Now;
using bench::PeakWatch;
using bench::PrivateMB;

namespace {

using GetPictureFn = int(WINAPI*)(LPCSTR, LONG, UINT, HLOCAL*, HLOCAL*, FARPROC, LONG);

void SelectLine(TFrmNorva* w, const std::string& line) {
    const auto& items = w->ListBox1->Items();
    for (int i = 0; i < items.Count(); ++i)
        if (items.Strings(i) == line) {
            w->ListBox1->SetItemIndex(i);
            return;
        }
    fprintf(stderr, "no line %s\n", line.c_str());
    ExitProcess(1);
}

void Click(TFrmNorva* w) { bench::ClickUntilPainted(w); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: display_bench PHOTO MIXED_FOLDER [--plugins DIR] [--reps N] [--clicks N]\n");
        return 2;
    }
    const std::string photo = argv[1], mixed = argv[2];
    std::string plugins = rtl::ExtractFilePath(rtl::ParamStr(0)) + "..\\out";
    int reps = 9, clicks = 200;
    for (int i = 3; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--plugins")) plugins = argv[i + 1];
        if (!std::strcmp(argv[i], "--reps")) reps = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--clicks")) clicks = std::atoi(argv[i + 1]);
    }

    // 1. The bare decode, as the host calls it; timed in turn with the clicks below.
    HMODULE spi = LoadLibraryA((plugins + "\\ifnorva.spi").c_str());
    auto get =
        spi ? reinterpret_cast<GetPictureFn>(reinterpret_cast<void*>(GetProcAddress(spi, "GetPicture"))) : nullptr;
    if (!get) {
        fprintf(stderr, "no ifnorva.spi in %s\n", plugins.c_str());
        return 1;
    }
    auto bareDecode = [&] {
        HLOCAL info = nullptr, bits = nullptr;
        const double t0 = Now();
        if (get(photo.c_str(), 0, 0, &info, &bits, nullptr, 0) != 0) {
            fprintf(stderr, "GetPicture failed\n");
            ExitProcess(1);
        }
        const double t = Now() - t0;
        LocalFree(info);
        LocalFree(bits);
        return t;
    };
    bareDecode();  // warm-up: the file in the cache, the library's first-call costs

    // The main window, as the program makes it, on the photo's folder.
    const std::string photoDir = rtl::ExtractFileDir(photo), photoName = photo.substr(photo.find_last_of('\\') + 1);
    {
        rtl::TStringList ini;
        for (const char* line :
             {"Width=533", "Height=390", "Left=157", "Top=103", "Stretch=1", "FileMask=jpg,jpeg,png,gif,webp,bmp"})
            ini.Add(line);
        ini.Add("SusiePath=" + plugins);
        ini.SaveToFile(rtl::ExtractFilePath(rtl::ParamStr(0)) + "norvadel.ini");
    }
    rtl::SetCommandLine("display_bench.exe \"" + photoDir + "\"");
    forms::Application->Initialize();
    forms::Application->CreateForm(FrmNorva);
    TFrmNorva* w = FrmNorva;
    w->Show();
    w->SetClientSize(525, 344);
    forms::Application->ProcessMessages();
    const double before = PrivateMB();

    // 2. Click to painted, and the host's part.
    SelectLine(w, photoName);
    PeakWatch watch;
    Click(w);
    const double peak = watch.Stop();
    const double shown = PrivateMB();
    if (w->Image1->Width() != 404 || w->Image1->Height() != 269) {
        fprintf(stderr, "unexpected shown size %dx%d\n", w->Image1->Width(), w->Image1->Height());
        return 1;
    }
    std::vector<double> bare, click, host;
    for (int r = 0; r < reps; ++r) {
        Sleep(50);  // the previous picture's pages released
        bare.push_back(bareDecode());
        Sleep(50);
        double t0 = Now();
        Click(w);
        click.push_back(Now() - t0);
    }
    // The host's part alone, with the shown picture sharing the host's pixels as after a click.
    for (int r = 0; r < reps; ++r) {
        Click(w);
        Sleep(50);
        // As a decode thread decodes a click's picture, with no reading ahead beside it.
        const std::string path = photoDir + "\\" + photoName;
        w->ReadAhead().Drop();
        w->ReadAhead().WaitUntilIdle();
        TSpiPicture picture;
        const double t0 = Now();
        w->Spi.DecodeFile(path.c_str(), w->Panel1->Width(), w->Panel1->Height(), picture, nullptr, 0);
        host.push_back(Now() - t0);
    }
    Click(w);

    const double mBare = Median(bare), mClick = Median(click), mHost = Median(host);
    // The photo's own 32-bit bitmap, whatever size it was decoded at.
    const double bitmapMB = 4.0 * PictureWidth * PictureHeight / (1024.0 * 1024.0);
    printf("photo %dx%d, medians of %d, bare decodes and clicks in turn\n", PictureWidth, PictureHeight, reps);
    printf("bare decode (GetPicture)          %7.1f ms\n", mBare);
    printf("click to painted                  %7.1f ms   %.2fx the bare decode (target: at most 1.15x)\n", mClick,
           mClick / mBare);
    printf("  of which the host (choose, decode, bitmap) %5.1f ms, display (fit, scale, paint) %5.1f ms\n", mHost,
           mClick - mHost);
    printf(
        "memory: 32-bit bitmap %.1f MB; while shown +%.1f MB (%.2fx); peak during the click +%.1f MB (%.2fx)"
        " (target: at most 2.2x)\n",
        bitmapMB, shown - before, (shown - before) / bitmapMB, peak - before, (peak - before) / bitmapMB);

    // 4. Many clicks over a mixed folder.
    w->OpenDir(mixed);
    const int lines = w->ListBox1->Items().Count();
    std::vector<int> files;
    for (int i = 0; i < lines; ++i)
        if (rtl::ExtractFileExt(w->ListBox1->Items().Strings(i)).size() > 1) files.push_back(i);
    if (files.empty()) {
        fprintf(stderr, "no pictures in %s\n", mixed.c_str());
        return 1;
    }
    w->ListBox1->SetItemIndex(files[0]);
    Click(w);
    Sleep(300);             // large pictures are released on a thread of their own: let it finish
    w->ReadAhead().Drop();  // what is read ahead is no leak: none is held at either count
    const long gdiFirst = GdiObjects();
    const double memFirst = PrivateMB();
    const double t0 = Now();
    for (int c = 1; c < clicks; ++c) {
        w->ListBox1->SetItemIndex(files[static_cast<size_t>(c) % files.size()]);
        Click(w);
        forms::Application->ProcessMessages();
    }
    const double took = Now() - t0;
    w->ListBox1->SetItemIndex(files[0]);  // the first picture again, for a like-for-like level
    Click(w);
    Sleep(300);
    w->ReadAhead().Drop();
    const long gdiLast = GdiObjects();
    const double memLast = PrivateMB();
    printf(
        "%d clicks over %zu files in %.0f ms: GDI objects %+ld (%ld after the first click), private bytes"
        " %+.2f MB (%.1f MB after the first click)\n",
        clicks, files.size(), took, gdiLast - gdiFirst, gdiFirst < 0 ? 65536 + gdiFirst : gdiFirst, memLast - memFirst,
        memFirst);
    delete FrmNorva;
    return 0;
}
