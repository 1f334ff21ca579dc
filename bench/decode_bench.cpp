// The bundled plug-in's bare decode: GetPicture of one file, in this process,
// as the host calls it (file name, offset 0, no progress callback).
//   decode_bench PLUGIN PICTURE [--reps N]
//   decode_bench PLUGIN --hostile DIR [--reps N]
// Prints one line per timed call ("getpicture_ms T") after an untimed warm-up,
// then the picture's size; bench/decode_bench.sh compares the figures with
// djpeg in the same run. With --hostile it writes three flat grey 16384 x 8192
// JPEGs into DIR and times each ("NAME_ms T"), printing its result code once
// ("result NAME R"): "flat", a plain progressive one (the baseline), "repeated",
// the same with its last scan repeated 480 times, and "cut", a sequential one
// whose data ends after its first kilobytes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/plugins/FlatJpeg.h"
#include "Timing.h"

using bench::Now;

namespace {

typedef int(__stdcall* GetPictureFn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, FARPROC, long);

constexpr long kFlatWidth = 16384, kFlatHeight = 8192;
constexpr int kRepeatedScans = 480;
constexpr size_t kCutAfter = 4096;

// GetPicture of path reps times after a warm-up; each call's time printed as
// "label T", the blocks freed. Returns the last result.
int TimeCalls(GetPictureFn get, const std::string& path, int reps, const char* label, bool print_size) {
    int r = 0;
    for (int i = -1; i < reps; ++i) {
        HLOCAL info = nullptr, bits = nullptr;
        const double t0 = Now();
        r = get(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0);
        const double ms = Now() - t0;
        if (r == 0 && print_size && i == reps - 1) {
            const auto* h = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
            printf("picture %ldx%ld %d bits\n", h->biWidth, h->biHeight, h->biBitCount);
            LocalUnlock(info);
        }
        if (info) LocalFree(info);
        if (bits) LocalFree(bits);
        if (i >= 0) printf("%s %.1f\n", label, ms);
        fflush(stdout);
    }
    return r;
}

bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int Hostile(GetPictureFn get, const std::string& dir, int reps) {
    const std::string flat = flatjpeg::Progressive(kFlatWidth, kFlatHeight, 0);
    const std::string cut = flatjpeg::Baseline(kFlatWidth, kFlatHeight).substr(0, kCutAfter);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"flat", flat}, {"repeated", flatjpeg::Progressive(kFlatWidth, kFlatHeight, kRepeatedScans)}, {"cut", cut}};
    for (const auto& f : files) {
        const std::string path = dir + "\\" + f.name + ".jpg";
        if (!Write(path, f.bytes)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("file %s %u bytes\n", f.name, static_cast<unsigned>(f.bytes.size()));
        const int r = TimeCalls(get, path, reps, (std::string(f.name) + "_ms").c_str(), false);
        printf("result %s %d\n", f.name, r);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: decode_bench PLUGIN PICTURE [--reps N]\n       decode_bench PLUGIN --hostile DIR [--reps N]\n");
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
    if (std::strcmp(argv[2], "--hostile") == 0) return argc > 3 ? Hostile(get, argv[3], reps) : 2;
    const int r = TimeCalls(get, argv[2], reps, "getpicture_ms", true);
    if (r != 0) {
        fprintf(stderr, "GetPicture failed with %d\n", r);
        return 1;
    }
    return 0;
}
