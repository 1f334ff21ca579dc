// The bundled plug-in's bare decode: GetPicture of one file, in this process,
// as the host calls it (file name, offset 0, no progress callback).
//   decode_bench PLUGIN PICTURE [--reps N]
// Prints one line per timed call ("getpicture_ms T") after an untimed warm-up,
// then the picture's size; bench/decode_bench.sh compares the figures with
// djpeg in the same run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Timing.h"

using bench::Median;
using bench::Now;

namespace {

typedef int(__stdcall* GetPictureFn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, FARPROC, long);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: decode_bench PLUGIN PICTURE [--reps N]\n");
        return 2;
    }
    int reps = 5;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    auto get = reinterpret_cast<GetPictureFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPicture")));
    if (!get) {
        fprintf(stderr, "%s has no GetPicture\n", argv[1]);
        return 1;
    }
    for (int i = -1; i < reps; ++i) {
        HLOCAL info = nullptr, bits = nullptr;
        const double t0 = Now();
        const int r = get(argv[2], 0, 0, &info, &bits, nullptr, 0);
        const double ms = Now() - t0;
        if (r != 0) {
            fprintf(stderr, "GetPicture failed with %d\n", r);
            return 1;
        }
        if (i == reps - 1) {
            const auto* h = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
            printf("picture %ldx%ld %d bits\n", h->biWidth, h->biHeight, h->biBitCount);
            LocalUnlock(info);
        }
        LocalFree(info);
        LocalFree(bits);
        if (i >= 0) printf("getpicture_ms %.1f\n", ms);
    }
    return 0;
}
