/* Susie plug-ins for the host's tests, one behaviour each, chosen by KIND at
   build time. They read a small test format of their own:
     "NVT1", width, height, DIB bit count (24, 32, 8 or 16), then width x height
     32-bit pixels (blue, green, red, unused), top row first, all little-endian.
   The DIB handed back is 24-bit bottom-up (as most plug-ins give), 32-bit
   top-down, 8-bit with a grey table (index = the pixel's blue), or 16-bit 5-6-5
   bit fields. The defective kind reads "NVB1" and a case number instead; the
   generator reads "NVG1", width, height, bit count (24 or 32) and a colour, and
   hands back a picture of that one colour, as large as asked without a file as large.
   The hanging kind reads "NVH1" files, laid out as NVT1, and its GetPicture
   does not return until the test lets it go (see HangUntilLetGo). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "susie/Susie.h"

#define KIND_CONTENT 1    /* accepts NVT1 files and decodes them */
#define KIND_NOTHING 2    /* accepts nothing */
#define KIND_ARCHIVE 3    /* an archive plug-in: no "GetPicture" */
#define KIND_NOINFO 4     /* no "GetPictureInfo" */
#define KIND_NOSUPPORT 5  /* no "IsSupported" */
#define KIND_FAILS 6      /* "GetPicture" fails */
#define KIND_HEIGHT0 7    /* reports a height of 0 */
#define KIND_DEFECTIVE 8  /* hands back the defective blocks its file asks for */
#define KIND_RECORDER 9   /* as KIND_CONTENT, and records every call */
#define KIND_DEPENDENT 10 /* as KIND_CONTENT, needs a library beside it, tries one by bare name */
#define KIND_GENERATOR 11 /* reads NVG1 files: pictures of one colour */
#define KIND_SCALER 12    /* as KIND_RECORDER, and has "GetPictureScaled" */
#define KIND_HANG 13      /* reads NVH1 files; GetPicture waits for the test */

#ifndef KIND
#error "KIND must name the plug-in's behaviour"
#endif

#define EXPORT __declspec(dllexport)

typedef SusiePictureInfo PictureInfo;

/* ---- Recording ---------------------------------------------------------- */

#if KIND == KIND_RECORDER || KIND == KIND_SCALER
static char recorded[65536];
static void Record(const char* line) {
    size_t have = strlen(recorded), add = strlen(line);
    if (have + add + 2 < sizeof recorded) {
        memcpy(recorded + have, line, add);
        recorded[have + add] = '\n';
        recorded[have + add + 1] = 0;
    }
}
/* Every call so far, one line each. */
EXPORT const char* WINAPI RecordedCalls(void) { return recorded; }
EXPORT void WINAPI ForgetCalls(void) { recorded[0] = 0; }
#else
static void Record(const char* line) { (void)line; }
#endif

#if KIND == KIND_DEPENDENT
__declspec(dllimport) int nvhelper_value(void);
static int planted = -1;
/* Whether a library asked for by bare name came from the current directory. */
EXPORT int WINAPI PlantedLoaded(void) { return planted; }
EXPORT int WINAPI HelperValue(void) { return nvhelper_value(); }
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)self;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE m = LoadLibraryA("nvplant.dll");
        planted = m != NULL;
        if (m) FreeLibrary(m);
    }
    return TRUE;
}
#endif

/* ---- Reading the test format --------------------------------------------- */

typedef struct {
    long width, height, bits;
    DWORD* pixels; /* width x height, top row first; from HeapAlloc; null: every pixel is colour */
    DWORD colour;
} Source;

static int ReadHead(const char* name, long offset, DWORD* out, int words) {
    HANDLE f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    int ok;
    if (f == INVALID_HANDLE_VALUE) return 0;
    SetFilePointer(f, offset, NULL, FILE_BEGIN);
    ok = ReadFile(f, out, (DWORD)words * 4, &got, NULL) && got == (DWORD)words * 4;
    CloseHandle(f);
    return ok;
}

static int ReadSource(const char* name, long offset, Source* s, int withPixels) {
    DWORD head[5];
    HANDLE f;
    DWORD got = 0, bytes;
    const int generated = KIND == KIND_GENERATOR;
    const char* magic = generated ? "NVG1" : KIND == KIND_HANG ? "NVH1" : "NVT1";
    if (!ReadHead(name, offset, head, generated ? 5 : 4) || memcmp(head, magic, 4) != 0) return 0;
    s->width = (long)head[1];
    s->height = (long)head[2];
    s->bits = (long)head[3];
    s->pixels = NULL;
    s->colour = generated ? head[4] : 0;
    if (!withPixels || generated) return 1;
    bytes = (DWORD)(s->width * s->height * 4);
    s->pixels = (DWORD*)HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 4);
    f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return 0;
    SetFilePointer(f, offset + 16, NULL, FILE_BEGIN);
    ReadFile(f, s->pixels, bytes, &got, NULL);
    CloseHandle(f);
    return got == bytes;
}

#if KIND != KIND_ARCHIVE && KIND != KIND_DEFECTIVE
/* Makes the DIB of a source: two moveable blocks, as real plug-ins hand them over.
   0 when there is no memory for them (none is then held). */
static int MakeDib(const Source* s, HLOCAL* info, HLOCAL* pixels) {
    const long w = s->width, h = s->height;
    const int colours = s->bits == 8 ? 256 : s->bits == 16 ? 3 : 0;
    const long stride = ((w * s->bits + 31) / 32) * 4;
    BITMAPINFOHEADER* bi;
    BYTE* px;
    long x, y;
    *info = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + colours * 4);
    *pixels = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, (SIZE_T)(stride * h));
    if (!*info || !*pixels) {
        if (*info) LocalFree(*info);
        if (*pixels) LocalFree(*pixels);
        *info = *pixels = NULL;
        return 0;
    }
    bi = (BITMAPINFOHEADER*)LocalLock(*info);
    px = (BYTE*)LocalLock(*pixels);
    bi->biSize = sizeof *bi;
    bi->biWidth = w;
    bi->biHeight = s->bits == 32 ? -h : h;
    bi->biPlanes = 1;
    bi->biBitCount = (WORD)s->bits;
    bi->biCompression = s->bits == 16 ? BI_BITFIELDS : BI_RGB;
    if (s->bits == 8) {
        DWORD* table = (DWORD*)(bi + 1);
        for (x = 0; x < 256; ++x) table[x] = (DWORD)(x | x << 8 | x << 16);
    } else if (s->bits == 16) {
        DWORD* masks = (DWORD*)(bi + 1);
        masks[0] = 0xf800;
        masks[1] = 0x07e0;
        masks[2] = 0x001f;
    }
    for (y = 0; y < h; ++y) {
        const DWORD* in = s->pixels ? s->pixels + y * w : NULL;
        BYTE* row = px + (s->bits == 32 ? y : h - 1 - y) * stride;
        for (x = 0; x < w; ++x) {
            const DWORD p = in ? in[x] : s->colour;
            const BYTE b = (BYTE)p, g = (BYTE)(p >> 8), r = (BYTE)(p >> 16);
            switch (s->bits) {
            case 24:
                row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
                break;
            case 32:
                ((DWORD*)row)[x] = p & 0xffffff;
                break;
            case 8:
                row[x] = b;
                break;
            case 16:
                ((WORD*)row)[x] = (WORD)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                break;
            }
        }
    }
    LocalUnlock(*pixels);
    LocalUnlock(*info);
    return 1;
}
#endif

#if KIND == KIND_HANG
static LONG inCalls, mostAtOnce;
/* The most calls that were ever in the plug-in at once. */
EXPORT LONG WINAPI MostAtOnce(void) { return mostAtOnce; }
static void Entering(void) {
    const LONG now = InterlockedIncrement(&inCalls);
    if (now > mostAtOnce) mostAtOnce = now;
}
static int Left(int result) {
    InterlockedDecrement(&inCalls);
    return result;
}
/* Sets the event "norvadel-test-hung-PID" (the process's id) as the call
   begins, then waits for "norvadel-test-go-PID", which the test sets to let
   the call go: a plug-in hung on a file that never comes. A minute at most,
   so that a test gone wrong still ends. */
static void HangUntilLetGo(void) {
    char name[64];
    HANDLE hung, go;
    snprintf(name, sizeof name, "norvadel-test-go-%lu", GetCurrentProcessId());
    go = CreateEventA(NULL, TRUE, FALSE, name);
    snprintf(name, sizeof name, "norvadel-test-hung-%lu", GetCurrentProcessId());
    hung = CreateEventA(NULL, FALSE, FALSE, name);
    if (hung) SetEvent(hung);
    if (go) WaitForSingleObject(go, 60000);
    if (hung) CloseHandle(hung);
    if (go) CloseHandle(go);
}
#else
#define HangUntilLetGo() ((void)0)
#define Entering() ((void)0)
#define Left(result) (result)
#endif

/* ---- The interface -------------------------------------------------------- */

EXPORT int WINAPI GetPluginInfo(int no, LPSTR buf, int len) {
    static const char* const texts[] = {"00IN", "norvadel test plug-in", "*.nvt", "Test pictures"};
    if (no < 0 || no > 3 || len <= 0) return 0;
    lstrcpynA(buf, texts[no], len);
    return lstrlenA(buf);
}

#if KIND != KIND_NOSUPPORT
EXPORT int WINAPI IsSupported(LPCSTR name, DWORD handleOrHead) {
    char head[4] = {0};
    DWORD got = 0, position = 0;
    const char* magic = KIND == KIND_DEFECTIVE   ? "NVB1"
                        : KIND == KIND_GENERATOR ? "NVG1"
                        : KIND == KIND_HANG      ? "NVH1"
                                                 : "NVT1";
    Entering();
    if (HIWORD(handleOrHead) == 0) {
        HANDLE f = (HANDLE)(ULONG_PTR)handleOrHead;
        position = SetFilePointer(f, 0, NULL, FILE_CURRENT);
        ReadFile(f, head, 4, &got, NULL);
    } else {
        memcpy(head, (const void*)(ULONG_PTR)handleOrHead, 4);
        got = 4;
    }
    {
        char line[600];
        snprintf(line, sizeof line, "IsSupported %s position=%lu head=%.4s", name, (unsigned long)position, head);
        Record(line);
    }
    if (KIND == KIND_NOTHING) return Left(0);
    return Left(got == 4 && memcmp(head, magic, 4) == 0);
}
#endif

#if KIND != KIND_NOINFO
EXPORT int WINAPI GetPictureInfo(LPCSTR buf, long len, unsigned flag, PictureInfo* info) {
    Source s;
    char line[600];
    Entering();
    memset(info, 0, sizeof *info);
    if (KIND == KIND_DEFECTIVE) {
        /* Cases from 100 on are defects of the record itself. */
        DWORD head[2];
        if (!ReadHead(buf, len, head, 2)) return Left(2);
        info->width = 4;
        info->height = 4;
        info->colorDepth = 24;
        switch (head[1]) {
        case 100:
            info->width = 0;
            break;
        case 101:
            info->width = -4;
            break;
        case 102:
            info->height = -4;
            break;
        case 103:
            info->width = 100000, info->height = 100000;
            break;
        case 104:
            info->width = 0x7fffffff, info->height = 0x7fffffff;
            break;
        }
        return Left(0);
    }
    if ((flag & 1) || !ReadSource(buf, len, &s, 0)) return Left(2);
    info->width = s.width;
    info->height = KIND == KIND_HEIGHT0 ? 0 : s.height;
    info->colorDepth = (short)s.bits;
    info->hInfo = GlobalAlloc(GMEM_MOVEABLE, 32);
    snprintf(line, sizeof line, "GetPictureInfo %s len=%ld flag=%u text=%p", buf, len, flag, (void*)info->hInfo);
    Record(line);
    return Left(0);
}
#endif

#if KIND == KIND_DEFECTIVE
/* The handles last handed over, for the test to see whether they were freed. */
static HLOCAL lastInfo, lastPixels;
EXPORT HLOCAL WINAPI LastInfoBlock(void) { return lastInfo; }
EXPORT HLOCAL WINAPI LastPixelBlock(void) { return lastPixels; }

static HLOCAL Block(const void* data, SIZE_T size) {
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size);
    if (data) {
        memcpy(LocalLock(h), data, size);
        LocalUnlock(h);
    }
    return h;
}

EXPORT int WINAPI GetPicture(LPCSTR buf, long len, unsigned flag, HLOCAL* hInfo, HLOCAL* hPixels, FARPROC progress,
                             long data) {
    DWORD head[2];
    /* A 4 x 4 24-bit picture unless the case says otherwise: header, masks, table. */
    union {
        BITMAPV5HEADER h;
        BYTE bytes[2048];
    } b;
    DWORD* after40 = (DWORD*)(b.bytes + 40);
    SIZE_T infoSize = sizeof(BITMAPINFOHEADER), pixelSize = 16 * 4;
    int i;
    (void)flag, (void)progress, (void)data;
    if (!ReadHead(buf, len, head, 2)) return 2;
    memset(&b, 0, sizeof b);
    b.h.bV5Size = sizeof(BITMAPINFOHEADER);
    b.h.bV5Width = 4;
    b.h.bV5Height = 4;
    b.h.bV5Planes = 1;
    b.h.bV5BitCount = 24;
    b.h.bV5Compression = BI_RGB;
    switch (head[1]) {
    case 0:
        break; /* sound: the control case */
    case 1:
    case 2:
    case 3:
        break; /* handles: below */
    case 4:
        b.h.bV5Size = 12;
        break; /* a core header */
    case 5:
        b.h.bV5Size = 64;
        break; /* not a header size we take */
    case 6:
        b.h.bV5Planes = 2;
        break;
    case 7:
        b.h.bV5BitCount = 7;
        break;
    case 8:
        b.h.bV5BitCount = 8, b.h.bV5Compression = BI_RLE8, infoSize += 1024;
        break;
    case 9:
        b.h.bV5Compression = BI_BITFIELDS, infoSize += 12;
        break; /* bit fields need 16 or 32 bits */
    case 10:
        b.h.bV5Compression = BI_JPEG;
        break;
    case 11:
        b.h.bV5BitCount = 8, b.h.bV5ClrUsed = 257, infoSize += 257 * 4;
        break;
    case 12:
        b.h.bV5BitCount = 8;
        break; /* its table lies past the block */
    case 13:
        b.h.bV5BitCount = 32, b.h.bV5Compression = BI_BITFIELDS;
        break; /* masks past the block */
    case 14:
        b.h.bV5Width = 0;
        break;
    case 15:
        b.h.bV5Width = -4;
        break;
    case 16:
        b.h.bV5Height = 0;
        break;
    case 17:
        pixelSize = 16 * 3 - 1;
        break; /* one byte short */
    case 18:
        b.h.bV5Width = 65536, b.h.bV5Height = 65536, b.h.bV5BitCount = 32;
        break; /* 2^34 bytes */
    case 19:
        b.h.bV5Width = 20000, b.h.bV5Height = 20000, b.h.bV5BitCount = 1, pixelSize = 2500 * 20000;
        break;
    case 20:
        infoSize = 20;
        break; /* not even a header */
    case 21:
        b.h.bV5Size = 124, infoSize = 100;
        break; /* header past the block */
    case 22:
        b.h.bV5BitCount = 4, b.h.bV5ClrUsed = 17, infoSize += 17 * 4;
        break;
    case 23:
        b.h.bV5Height = -4;
        break; /* sound: rows from the top */
    case 24:
        b.h.bV5Size = 124, b.h.bV5BitCount = 32, b.h.bV5Compression = BI_BITFIELDS, b.h.bV5RedMask = 0xff0000,
        b.h.bV5GreenMask = 0xff00, b.h.bV5BlueMask = 0xff, infoSize = 124;
        break; /* sound: masks in a V5 header */
    case 25:
        b.h.bV5BitCount = 8, b.h.bV5ClrUsed = 2, infoSize += 2 * 4, pixelSize = 16;
        after40[0] = 0x0000ff, after40[1] = 0x00ff00;
        break; /* sound: a short table */
    case 26:
    case 27:
        b.h.bV5BitCount = head[1] == 26 ? 24 : 32, b.h.bV5ClrUsed = 300, infoSize += 300 * 4;
        for (i = 0; i < 300; ++i) after40[i] = 0x00ff00;
        break; /* sound: a true-colour picture with a palette longer than any indexed one */
    case 28:
        b.h.bV5ClrUsed = 300, infoSize += 256 * 4;
        break; /* its palette lies past the block */
    }
    if (head[1] == 0 || head[1] == 23) pixelSize = 16 * 3;
    lastInfo = head[1] == 1 ? NULL : Block(&b, infoSize);
    lastPixels = head[1] == 2 ? NULL : head[1] == 3 ? lastInfo : Block(NULL, pixelSize);
    *hInfo = lastInfo;
    *hPixels = lastPixels;
    return 0;
}
#elif KIND != KIND_ARCHIVE
EXPORT int WINAPI GetPicture(LPCSTR buf, long len, unsigned flag, HLOCAL* hInfo, HLOCAL* hPixels, FARPROC progress,
                             long data) {
    Source s;
    char line[600];
    int made;
    Entering();
    if (KIND == KIND_FAILS) {
        /* Whatever a failing plug-in leaves in the handles is not the host's to free. */
        *hInfo = (HLOCAL)(ULONG_PTR)0x1234;
        *hPixels = (HLOCAL)(ULONG_PTR)0x5678;
        return Left(3);
    }
    HangUntilLetGo();
    if ((flag & 1) || !ReadSource(buf, len, &s, 1)) return Left(2);
    made = MakeDib(&s, hInfo, hPixels);
    if (s.pixels) HeapFree(GetProcessHeap(), 0, s.pixels);
    if (!made) return Left(4); /* no memory */
    snprintf(line, sizeof line, "GetPicture %s len=%ld flag=%u progress=%p data=%ld info=%p pixels=%p", buf, len, flag,
             (void*)progress, data, (void*)*hInfo, (void*)*hPixels);
    Record(line);
    return Left(0);
}
#endif

#if KIND == KIND_SCALER
/* The picture fitted into width x height, its proportions kept and rounded
   down as the host rounds; each pixel the source pixel at its top left
   corner. A picture that fits comes whole. */
EXPORT int WINAPI GetPictureScaled(LPCSTR buf, long len, unsigned flag, HLOCAL* hInfo, HLOCAL* hPixels,
                                   FARPROC progress, long data, long width, long height) {
    Source s;
    char line[600];
    int made;
    if (width <= 0 || height <= 0) return 8;
    /* A file named "hold" is held while the test's event is unset, asking the
       host every millisecond whether to go on. */
    if (strstr(buf, "hold")) {
        HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, "norvadel-test-hold");
        int waited = 0;
        while (hold && WaitForSingleObject(hold, 1) == WAIT_TIMEOUT && ++waited < 20000) {
            if (progress && ((SusieProgress)(void*)progress)(0, 1, data)) {
                CloseHandle(hold);
                snprintf(line, sizeof line, "GetPictureScaled %s stopped", buf);
                Record(line);
                return 1;
            }
        }
        if (hold) CloseHandle(hold);
    }
    if ((flag & 1) || !ReadSource(buf, len, &s, 1)) return 2;
    if (s.width > width || s.height > height) {
        long fw = width, fh = (long)((long long)s.height * width / s.width), x, y;
        DWORD* fitted;
        if (fh > height) fh = height, fw = (long)((long long)s.width * height / s.height);
        if (fw < 1) fw = 1;
        if (fh < 1) fh = 1;
        fitted = (DWORD*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)(fw * fh * 4));
        if (!fitted) {
            HeapFree(GetProcessHeap(), 0, s.pixels);
            return 4;
        }
        for (y = 0; y < fh; ++y)
            for (x = 0; x < fw; ++x)
                fitted[y * fw + x] = s.pixels[(long long)y * s.height / fh * s.width + (long long)x * s.width / fw];
        HeapFree(GetProcessHeap(), 0, s.pixels);
        s.pixels = fitted, s.width = fw, s.height = fh;
    }
    made = MakeDib(&s, hInfo, hPixels);
    if (s.pixels) HeapFree(GetProcessHeap(), 0, s.pixels);
    if (!made) return 4;
    snprintf(line, sizeof line, "GetPictureScaled %s %ldx%ld: %ldx%ld", buf, width, height, s.width, s.height);
    Record(line);
    return 0;
}
#endif

#if KIND == KIND_ARCHIVE
EXPORT int WINAPI GetArchiveInfo(LPCSTR buf, long len, unsigned flag, HLOCAL* info) {
    (void)buf, (void)len, (void)flag;
    *info = NULL;
    return 2;
}
EXPORT int WINAPI GetFile(LPCSTR src, long len, LPSTR dest, unsigned flag, FARPROC progress, long data) {
    (void)src, (void)len, (void)dest, (void)flag, (void)progress, (void)data;
    return 2;
}
#endif
