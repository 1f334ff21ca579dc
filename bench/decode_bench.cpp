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
// whose data ends after its first kilobytes. With --colour it writes a
// 12-megapixel photo-like RGB JPEG into DIR twice, without a colour profile
// ("plain") and with a Display P3 one ("p3"), and times them in turn
// ("plain_ms T", "p3_ms T"): the cost of converting to sRGB.
// With --parts PICTURE W H it breaks a reduced decode down, each figure the
// median of the reps and over the whole GetPicture of the same run: the
// whole decode, GetPictureScaled to W x H, libjpeg's sequential entropy
// decoding alone (jpeg_read_coefficients) and its own decode at 1/4.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <csetjmp>

#include "../lib/rtl/Handles.h"
#include "../tests/plugins/FlatJpeg.h"
#include "../tests/plugins/IccFixtures.h"
#include "../tests/plugins/JpegEncoder.h"
#include "Timing.h"

using bench::Median;
using bench::Now;

namespace {

typedef int(__stdcall* GetPictureFn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, FARPROC, long);
typedef int(__stdcall* GetPictureScaledFn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, FARPROC, long, long, long);

constexpr long kFlatWidth = 16384, kFlatHeight = 8192;
constexpr int kRepeatedScans = 480;
constexpr size_t kCutAfter = 4096;
constexpr long kPhotoWidth = 4000, kPhotoHeight = 3000;
constexpr int kPhotoQuality = 90;
// One APP2 segment holds up to this much of a profile.
constexpr size_t kIccPiece = 65519;

// A thread's processor time, user and kernel, in 100 ns.
ULONGLONG ThreadTime(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return value(kernel) + value(user);
}

// The processor time of each thread of this process but the calling one, by thread id.
std::map<DWORD, ULONGLONG> ThreadTimes() {
    std::map<DWORD, ULONGLONG> times;
    const rtl::TFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return times;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snapshot.Get(), &e); more; more = Thread32Next(snapshot.Get(), &e)) {
        if (e.th32OwnerProcessID != GetCurrentProcessId() || e.th32ThreadID == GetCurrentThreadId()) continue;
        const rtl::TKernelHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, e.th32ThreadID));
        if (thread) times[e.th32ThreadID] = ThreadTime(thread.Get());
    }
    return times;
}

// Watches the threads of this process while a call runs, from a thread of its
// own: how many of them (the caller among them) used at least 10 ms of
// processor time in it. Threads come and go with the decoders: each is
// looked at every few milliseconds, and its time counted from when it was
// first seen.
class ThreadsAtWork {
public:
    ThreadsAtWork()
        : caller_(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId())),
          start_(ThreadTime(caller_.Get())),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          watcher_(CreateThread(nullptr, 0, &ThreadsAtWork::Watch, this, 0, nullptr)) {}
    // The count, once the call has returned.
    int Finish() {
        SetEvent(stop_.Get());
        WaitForSingleObject(watcher_.Get(), INFINITE);
        int n = ThreadTime(caller_.Get()) - start_ >= kWorked ? 1 : 0;
        for (const auto& t : first_)
            if (last_[t.first] - t.second >= kWorked) ++n;
        return n;
    }

private:
    static constexpr ULONGLONG kWorked = 10 * 10000;  // 10 ms in 100 ns
    static DWORD WINAPI Watch(void* self) {
        auto* w = static_cast<ThreadsAtWork*>(self);
        const DWORD caller = GetThreadId(w->caller_.Get());
        do {
            for (const auto& t : ThreadTimes()) {
                if (t.first == caller) continue;
                w->first_.emplace(t.first, t.second);  // kept from its first sight
                w->last_[t.first] = t.second;
            }
        } while (WaitForSingleObject(w->stop_.Get(), 2) == WAIT_TIMEOUT);
        return 0;
    }
    rtl::TKernelHandle caller_;
    ULONGLONG start_;
    rtl::TKernelHandle stop_;
    std::map<DWORD, ULONGLONG> first_, last_;
    rtl::TKernelHandle watcher_;  // last: it reads the rest
};

// GetPicture of path reps times after a warm-up; each call's time printed as
// "label T", the blocks freed; with print_size, of the last call the
// picture's size, and then, of one more call that is not timed (the watching
// costs time), the threads that worked in it ("threads N"). Returns the last
// result.
int TimeCalls(GetPictureFn get, const std::string& path, int reps, const char* label, bool print_size) {
    int r = 0;
    for (int i = -1; i < reps + (print_size ? 1 : 0); ++i) {
        HLOCAL info = nullptr, bits = nullptr;
        const bool watched = i == reps;
        std::unique_ptr<ThreadsAtWork> workers(watched ? new ThreadsAtWork : nullptr);
        const double t0 = Now();
        r = get(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0);
        const double ms = Now() - t0;
        if (workers) printf("threads %d\n", workers->Finish());
        if (r == 0 && print_size && i == reps - 1) {
            const auto* h = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
            printf("picture %ldx%ld %d bits\n", h->biWidth, h->biHeight, h->biBitCount);
            LocalUnlock(info);
        }
        if (info) LocalFree(info);
        if (bits) LocalFree(bits);
        if (i >= 0 && !watched) printf("%s %.1f\n", label, ms);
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

// A photo-like RGB picture: a warm-to-cool diagonal gradient under noise.
std::vector<uint8_t> Photo(long w, long h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 14.0f);
    const float from[3] = {42, 77, 122}, to[3] = {232, 201, 154};
    uint8_t* d = p.data();
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const float t = (float(x) / w + float(y) / h) / 2;
            for (int c = 0; c < 3; ++c) {
                const float v = from[c] + (to[c] - from[c]) * t + noise(random);
                *d++ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return p;
}

int Colour(GetPictureFn get, const std::string& dir, int reps) {
    const std::string plain =
        jpegencoder::Encode(Photo(kPhotoWidth, kPhotoHeight).data(), kPhotoWidth, kPhotoHeight, 3, kPhotoQuality);
    const std::string p3 = iccfixtures::WithIcc(plain, iccfixtures::DisplayP3(), kIccPiece);
    const std::string plain_path = dir + "\\photo-plain.jpg", p3_path = dir + "\\photo-p3.jpg";
    if (plain.empty() || !Write(plain_path, plain) || !Write(p3_path, p3)) {
        fprintf(stderr, "cannot write the photos into %s\n", dir.c_str());
        return 1;
    }
    printf("photo %ldx%ld, %u bytes, profile %u bytes\n", kPhotoWidth, kPhotoHeight,
           static_cast<unsigned>(plain.size()), static_cast<unsigned>(p3.size() - plain.size()));
    // In turn, so that both see the same state of a shared machine.
    for (int i = 0; i < reps; ++i) {
        if (TimeCalls(get, plain_path, 1, "plain_ms", false) != 0 || TimeCalls(get, p3_path, 1, "p3_ms", false) != 0) {
            fprintf(stderr, "GetPicture failed\n");
            return 1;
        }
    }
    return 0;
}

struct LibJpeg {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jmp_buf jump;
};

[[noreturn]] void LibJpegError(j_common_ptr c) { longjmp(reinterpret_cast<LibJpeg*>(c)->jump, 1); }

// libjpeg of its own on the bytes: the entropy decoding alone (coefficients)
// or the rows at 1/scale. Milliseconds, or -1 when it fails. Nothing with a
// destructor lives between setjmp and a longjmp.
double LibJpegMs(const std::string& bytes, bool coefficients, unsigned scale, std::vector<uint8_t>& row) {
    LibJpeg j;
    j.cinfo.err = jpeg_std_error(&j.err);
    j.err.error_exit = LibJpegError;
    const double t0 = Now();
    if (setjmp(j.jump)) {
        jpeg_destroy_decompress(&j.cinfo);
        return -1;
    }
    jpeg_create_decompress(&j.cinfo);
    jpeg_mem_src(&j.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&j.cinfo, TRUE);
    if (coefficients) {
        jpeg_read_coefficients(&j.cinfo);
    } else {
        j.cinfo.scale_num = 1;
        j.cinfo.scale_denom = scale;
        j.cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&j.cinfo);
        row.resize(size_t(j.cinfo.output_width) * 3);
        while (j.cinfo.output_scanline < j.cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&j.cinfo, &r, 1);
        }
    }
    jpeg_finish_decompress(&j.cinfo);
    jpeg_destroy_decompress(&j.cinfo);
    return Now() - t0;
}

int Parts(HMODULE dll, GetPictureFn get, const std::string& path, long w, long h, int reps) {
    auto scaled =
        reinterpret_cast<GetPictureScaledFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPictureScaled")));
    FILE* f = fopen(path.c_str(), "rb");
    if (!scaled || !f) return 1;
    std::string bytes;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    fclose(f);
    std::vector<double> whole, reduced, coefficients, quarter;
    std::vector<uint8_t> row;
    for (int i = -1; i < reps; ++i) {
        HLOCAL info = nullptr, bits = nullptr;
        double t0 = Now();
        const int r1 = get(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0);
        const double t1 = Now() - t0;
        if (info) LocalFree(info);
        if (bits) LocalFree(bits);
        info = bits = nullptr;
        t0 = Now();
        const int r2 = scaled(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0, w, h);
        const double t2 = Now() - t0;
        if (r2 == 0 && i == reps - 1) {
            const auto* b = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
            printf("scaled picture %ldx%ld\n", b->biWidth, b->biHeight);
            LocalUnlock(info);
        }
        if (info) LocalFree(info);
        if (bits) LocalFree(bits);
        const double t3 = LibJpegMs(bytes, true, 1, row), t4 = LibJpegMs(bytes, false, 4, row);
        if (r1 != 0 || r2 != 0 || t3 < 0 || t4 < 0) {
            fprintf(stderr, "a decode failed (%d, %d)\n", r1, r2);
            return 1;
        }
        if (i < 0) continue;
        whole.push_back(t1), reduced.push_back(t2), coefficients.push_back(t3), quarter.push_back(t4);
    }
    const double base = Median(whole);
    printf("getpicture_ms %.1f\n", base);
    const struct {
        const char* name;
        const std::vector<double>& v;
    } lines[] = {{"getpicturescaled", reduced}, {"libjpeg_coefficients", coefficients}, {"libjpeg_quarter", quarter}};
    for (const auto& l : lines) printf("%s_ms %.1f ratio %.3f\n", l.name, Median(l.v), Median(l.v) / base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: decode_bench PLUGIN PICTURE [--reps N]\n       decode_bench PLUGIN --hostile DIR [--reps N]\n"
                "       decode_bench PLUGIN --colour DIR [--reps N]\n");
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
    if (std::strcmp(argv[2], "--colour") == 0) return argc > 3 ? Colour(get, argv[3], reps) : 2;
    if (std::strcmp(argv[2], "--parts") == 0)
        return argc > 5 ? Parts(dll, get, argv[3], std::atol(argv[4]), std::atol(argv[5]), reps) : 2;
    const int r = TimeCalls(get, argv[2], reps, "getpicture_ms", true);
    if (r != 0) {
        fprintf(stderr, "GetPicture failed with %d\n", r);
        return 1;
    }
    return 0;
}
