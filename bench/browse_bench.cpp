// Browsing a folder of large photos with the fit option on, against the bare
// whole decode of the same files in the same run:
//   browse_bench FOLDER [--plugins DIR] [--steps N]
// 1. The bare decode: the bundled plug-in's GetPicture of each photo.
// 2. A click on a photo nothing has read ahead: click to painted.
// 3. A click on the next photo, read ahead during a pause of half a second.
// 4. Stepping down the list from the first photo to the last at the arrow
//    key's repeat rate (30 a second): each step's click to painted, and the
//    longest time the window took to answer a message from another thread.
// 5. Ctrl+S on a shown photo: the whole picture painted at its own size.
// 6. Memory: the peak of private bytes while stepping, above the level before
//    the first click, against one photo's 32-bit bitmap; STEPS steps: GDI
//    objects and private bytes after the last against after the first.
// The window's settings file is written beside this program; bench/browse_bench.sh runs it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Clicks.h"
#include "Probes.h"
#include "Timing.h"
#include "forms/Application.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "tarvosel1.h"

using bench::GdiObjects;
using bench::Median;
using bench::Now;
using bench::PeakWatch;
using bench::PrivateMB;

namespace {

using GetPictureFn = int(WINAPI*)(LPCSTR, LONG, UINT, HLOCAL*, HLOCAL*, FARPROC, LONG);

// A click on line i until what it shows is painted: its time.
double Step(TFrmNorva* w, int i) {
    const double t0 = Now();
    w->ListBox1->SetItemIndex(i);
    bench::ClickUntilPainted(w);
    return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: browse_bench FOLDER [--plugins DIR] [--steps N]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string plugins = rtl::ExtractFilePath(rtl::ParamStr(0)) + "..\\out";
    int steps = 200;
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--plugins")) plugins = argv[i + 1];
        if (!std::strcmp(argv[i], "--steps")) steps = std::atoi(argv[i + 1]);
    }
    HMODULE spi = LoadLibraryA((plugins + "\\ifnorva.spi").c_str());
    auto get =
        spi ? reinterpret_cast<GetPictureFn>(reinterpret_cast<void*>(GetProcAddress(spi, "GetPicture"))) : nullptr;
    if (!get) {
        fprintf(stderr, "no ifnorva.spi in %s\n", plugins.c_str());
        return 1;
    }
    auto bareDecode = [&](const std::string& path) {
        HLOCAL info = nullptr, bits = nullptr;
        const double t0 = Now();
        if (get(path.c_str(), 0, 0, &info, &bits, nullptr, 0) != 0) {
            fprintf(stderr, "GetPicture of %s failed\n", path.c_str());
            ExitProcess(1);
        }
        const double t = Now() - t0;
        LocalFree(info);
        LocalFree(bits);
        return t;
    };

    {
        rtl::TStringList ini;
        for (const char* line : {"Width=533", "Height=390", "Left=157", "Top=103", "Stretch=1", "FileMask=jpg"})
            ini.Add(line);
        ini.Add("SusiePath=" + plugins);
        ini.SaveToFile(rtl::ExtractFilePath(rtl::ParamStr(0)) + "norvadel.ini");
    }
    rtl::SetCommandLine("browse_bench.exe \"" + folder + "\"");
    forms::Application->Initialize();
    forms::Application->CreateForm(FrmNorva);
    TFrmNorva* w = FrmNorva;
    w->Show();
    w->SetClientSize(525, 344);
    forms::Application->ProcessMessages();
    const int lines = w->ListBox1->Items().Count();
    if (lines < 2) {
        fprintf(stderr, "fewer than two photos in %s\n", folder.c_str());
        return 1;
    }

    // 1. The bare decodes, each file read once before (in the cache as for the clicks).
    std::vector<double> bare;
    for (int i = 0; i < lines; ++i) {
        const std::string path = folder + "\\" + w->ListBox1->Items().Strings(i);
        bareDecode(path);
        bare.push_back(bareDecode(path));
    }
    const double mBare = Median(bare);

    // 2. Nothing read ahead: what is held is dropped before each click.
    const double before = PrivateMB();
    PeakWatch watch;
    std::vector<double> first, prepared, stepped;
    for (int i = 0; i < lines; ++i) {
        w->ReadAhead().Drop();
        w->ReadAhead().WaitUntilIdle();
        first.push_back(Step(w, i));
    }
    // 3. The next one after a pause.
    for (int i = 0; i + 1 < lines; ++i) {
        Step(w, i);
        Sleep(500);
        prepared.push_back(Step(w, i + 1));
    }
    // 4. The arrow key held down from the first photo: a step every 33 ms, or
    // as soon as the last has been painted. Another thread asks the window
    // for an answer every 5 ms meanwhile.
    Step(w, lines - 1);
    w->ReadAhead().Drop();
    Step(w, 0);
    std::atomic<bool> stepping{true}, asked{false};
    std::atomic<double> slowestAnswer{0};
    HWND window = w->Handle();
    std::thread asker([&] {
        for (; stepping; asked = true) {
            const double t0 = Now();
            DWORD_PTR r;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r);
            slowestAnswer = std::max(slowestAnswer.load(), Now() - t0);
            Sleep(5);
        }
    });
    const double start = Now();
    for (int i = 1; i < lines; ++i) {
        while (Now() < start + 33.0 * i) {
            forms::Application->ProcessMessages();
            Sleep(1);
        }
        stepped.push_back(Step(w, i));
        forms::Application->ProcessMessages();  // as the message loop does between two keys
    }
    stepping = false;
    // Answered here until the last question is in.
    for (asked = false; !asked;) {
        forms::Application->ProcessMessages();
        Sleep(1);
    }
    asker.join();
    const double peak = watch.Stop();
    const double bitmapMB = 4.0 * PictureWidth * PictureHeight / (1024.0 * 1024.0);
    if (w->Image1->Width() != 404) {
        fprintf(stderr, "unexpected shown size %dx%d\n", w->Image1->Width(), w->Image1->Height());
        return 1;
    }

    // 5. Ctrl+S on the photo shown.
    std::vector<double> whole;
    for (int r = 0; r < 5; ++r) {
        const double t0 = Now();
        w->mnStrechClick(w->mnStrech);  // off: the whole picture
        UpdateWindow(w->Image1->Handle());
        GdiFlush();
        whole.push_back(Now() - t0);
        w->mnStrechClick(w->mnStrech);  // on again
        Step(w, (r + 1) % lines);
        Step(w, lines - 1);
    }

    // 6. Many steps.
    Step(w, 0);
    Sleep(300);             // large pictures are released on a thread of their own: let it finish
    w->ReadAhead().Drop();  // what is read ahead is no leak: none is held at either count
    const long gdiFirst = GdiObjects();
    const double memFirst = PrivateMB();
    for (int s = 1; s < steps; ++s) {
        Step(w, s % lines);
        forms::Application->ProcessMessages();
    }
    Step(w, 0);
    Sleep(300);
    w->ReadAhead().Drop();
    const long gdiLast = GdiObjects();
    const double memLast = PrivateMB();

    const double mFirst = Median(first), maxStep = *std::max_element(stepped.begin(), stepped.end());
    printf("%d photos %dx%d, fit on, panel 404x327\n", lines, PictureWidth, PictureHeight);
    printf("bare decode (GetPicture), median     %7.1f ms\n", mBare);
    printf("first click to painted, median       %7.1f ms   %.2fx the bare decode (target: at most 0.25x)\n", mFirst,
           mFirst / mBare);
    printf("  slowest first click                %7.1f ms   %.2fx\n", *std::max_element(first.begin(), first.end()),
           *std::max_element(first.begin(), first.end()) / mBare);
    printf("read ahead (the next, after 0.5 s)   %7.1f ms   %.3fx (target: at most 0.05x)\n", Median(prepared),
           Median(prepared) / mBare);
    printf("arrow key held, slowest step         %7.1f ms   %.2fx (target: at most 1.0x); median step %.1f ms\n",
           maxStep, maxStep / mBare, Median(stepped));
    printf("  slowest answer to a message        %7.1f ms (target: at most 50 ms)\n", slowestAnswer.load());
    printf("Ctrl+S, whole picture painted        %7.1f ms   %.2fx (target: at most 1.2x)\n", Median(whole),
           Median(whole) / mBare);
    printf("memory: 32-bit bitmap %.1f MB; peak while stepping +%.1f MB (%.2fx, target: at most 1.3x)\n", bitmapMB,
           peak - before, (peak - before) / bitmapMB);
    printf("%d steps: GDI objects %+ld, private bytes %+.2f MB\n", steps, gdiLast - gdiFirst, memLast - memFirst);
    delete FrmNorva;
    return 0;
}
