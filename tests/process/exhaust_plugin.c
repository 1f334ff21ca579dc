/* exhaust.spi: a Susie plug-in that reads no picture at all. When it is loaded
   into a program whose environment names a control block (ExhaustControl.h),
   it reserves all the free address space of that program but the block's
   `margin`, which it leaves in pieces smaller than `below`, and its `room`, and
   gives all of it back when the test sets the return event. */
#include <windows.h>

#include "ExhaustControl.h"

#define EXPORT __declspec(dllexport)
#define GRANULE 0x10000u /* the unit of every reservation's start */

static ExhaustControl* control;
static HANDLE returnEvent, returnedEvent;
static void* reservations[EXHAUST_MAX_BLOCKS];
static DWORD reservationCount;

typedef struct {
    DWORD base, size; /* the part of a free block that a reservation can take */
    int shared;       /* under Wine: its own libraries may map it too */
} Block;

static void Count(ExhaustFree* summary, DWORD size) {
    summary->total += size;
    if (size > summary->largest) summary->largest = size;
    ++summary->blocks;
}

/* Adds [base, end) cut to whole granules at its start; slivers that no
   reservation can start in are left out. */
static DWORD Add(Block* out, DWORD n, DWORD most, ULONGLONG base, ULONGLONG end, int shared, ExhaustFree* summary) {
    const ULONGLONG start = (base + GRANULE - 1) & ~(ULONGLONG)(GRANULE - 1);
    if (start >= end) return n;
    Count(summary, (DWORD)(end - start));
    if (n < most) out[n].base = (DWORD)start, out[n].size = (DWORD)(end - start), out[n].shared = shared;
    return n + 1;
}

/* The free blocks that the system reports. Wine reports only those of the areas
   that it keeps for the program itself: the rest of the address space it shows
   as taken, though it maps the program's memory there too once its own areas
   are full. */
static DWORD ReportedFree(Block* out, DWORD n, DWORD most, ExhaustFree* summary) {
    MEMORY_BASIC_INFORMATION m;
    ULONGLONG at = GRANULE; /* the last block may end at 4 GB */
    while (at <= control->highest && VirtualQuery((void*)(ULONG_PTR)at, &m, sizeof m) == sizeof m) {
        const ULONGLONG base = (ULONG_PTR)m.BaseAddress, end = base + m.RegionSize;
        if (end <= at) break;
        if (m.State == MEM_FREE) n = Add(out, n, most, base, end, 0, summary);
        at = end;
    }
    return n;
}

static ULONGLONG Hex(const char** p) {
    ULONGLONG v = 0;
    for (;; ++*p) {
        const char c = **p;
        if (c >= '0' && c <= '9')
            v = v * 16 + (ULONGLONG)(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + (ULONGLONG)(c - 'a' + 10);
        else
            return v;
    }
}

/* Under Wine, where the Unix side lists the whole map of the process; empty
   elsewhere. Wine's server makes the file calls, so /proc/self would name the
   server: the process is found by its command line, where Wine shows the
   program's own. */
static char unixMap[MAX_PATH];

static void FindUnixMap(void) {
    char exe[MAX_PATH], name[MAX_PATH], line[MAX_PATH + 1];
    WIN32_FIND_DATAA found;
    HANDLE search;
    const DWORD length = GetModuleFileNameA(NULL, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        HANDLE f;
        DWORD got = 0;
        if (found.cFileName[0] < '1' || found.cFileName[0] > '9') continue;
        wsprintfA(name, "Z:\\proc\\%s\\cmdline", found.cFileName);
        f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (f == INVALID_HANDLE_VALUE) continue;
        ReadFile(f, line, length + 1, &got, NULL);
        CloseHandle(f);
        if (got == length + 1 && line[length] == 0 && lstrcmpiA(line, exe) == 0)
            wsprintfA(unixMap, "Z:\\proc\\%s\\maps", found.cFileName);
    } while (!unixMap[0] && FindNextFileA(search, &found));
    FindClose(search);
}

/* Under Wine: the gaps between the mappings of the whole process. Wine's
   libraries map their memory there, and so does Wine for the program once its
   own areas are full. */
static DWORD UnixGaps(Block* out, DWORD n, DWORD most, ExhaustFree* summary) {
    static char text[1 << 20];
    DWORD length = 0, got;
    const char* p;
    ULONGLONG last = GRANULE;
    const ULONGLONG top = (ULONGLONG)control->highest + 1;
    HANDLE f;
    if (!unixMap[0]) return n;
    f = CreateFileA(unixMap, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return n;
    while (length < sizeof text - 1 && ReadFile(f, text + length, sizeof text - 1 - length, &got, NULL) && got > 0)
        length += got;
    CloseHandle(f);
    if (length == sizeof text - 1) return n; /* cut short: the end would look free */
    text[length] = 0;
    for (p = text; *p;) {
        const ULONGLONG from = Hex(&p);
        ULONGLONG to = from;
        if (*p == '-') ++p, to = Hex(&p);
        if (from > last) n = Add(out, n, most, last, from < top ? from : top, 1, summary);
        if (to > last) last = to;
        while (*p && *p != '\n') ++p;
        if (*p) ++p;
    }
    if (top > last) n = Add(out, n, most, last, top, 1, summary);
    return n;
}

static DWORD FreeBlocks(Block* out, DWORD most, ExhaustFree* summary) {
    DWORD n;
    summary->total = summary->largest = summary->blocks = 0;
    n = UnixGaps(out, ReportedFree(out, 0, most, summary), most, summary);
    return n < most ? n : most;
}

static int Reserve(DWORD base, DWORD size) {
    void* p;
    if (reservationCount == EXHAUST_MAX_BLOCKS) return 0;
    p = VirtualAlloc((void*)(ULONG_PTR)base, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!p) return 0;
    reservations[reservationCount++] = p;
    control->reserved += size;
    ++control->reservations;
    return 1;
}

/* Takes all the free space but `margin` bytes, in pieces smaller than `below`
   at the tops of the lowest free blocks: under Wine those that its own
   libraries can map too (the gap below the stack, highest of all, is where
   they cannot). The `room` is left at the bottom of the lowest block that holds
   it: the system maps from the top down, so the program's and the system's
   smaller needs take the margin first. Another thread may take a block
   meanwhile: then the free blocks are counted again. */
static void ReserveAll(void) {
    static Block blocks[EXHAUST_MAX_BLOCKS];
    const DWORD below = control->below < GRANULE ? GRANULE : control->below;
    /* The most that a kept piece may be: whole pages, smaller than below. */
    const DWORD piece = (below - 1) & ~0xfffu;
    const DWORD room = (control->room + GRANULE - 1) & ~(GRANULE - 1);
    int pass;
    for (pass = 0; pass < 8; ++pass) {
        ExhaustFree now;
        const DWORD n = FreeBlocks(blocks, EXHAUST_MAX_BLOCKS, &now);
        DWORD keep = control->margin, roomLeft = room, i;
        int shared, failed = 0;
        if (now.total <= control->margin + room + GRANULE && now.largest < (room > below ? room + 1 : below)) break;
        for (shared = 1; shared >= 0; --shared) {
            for (i = 0; i < n; ++i) {
                DWORD k, r = 0;
                if (blocks[i].shared != shared) continue;
                if (roomLeft && blocks[i].size >= roomLeft) r = roomLeft, roomLeft = 0;
                k = keep < piece ? keep : piece;
                if (k > blocks[i].size - r) k = blocks[i].size - r;
                keep -= k;
                if (r + k < blocks[i].size && !Reserve(blocks[i].base + r, blocks[i].size - r - k)) failed = 1;
            }
        }
        if (!failed) break;
    }
    FreeBlocks(blocks, 0, &control->taken);
}

static DWORD WINAPI AwaitReturn(void* unused) {
    DWORD i;
    (void)unused;
    WaitForSingleObject(returnEvent, INFINITE);
    FreeBlocks(NULL, 0, &control->last);
    for (i = 0; i < reservationCount; ++i) VirtualFree(reservations[i], 0, MEM_RELEASE);
    reservationCount = 0;
    FreeBlocks(NULL, 0, &control->back);
    SetEvent(returnedEvent);
    return 0;
}

static HANDLE OpenNamedEvent(const char* name, const char* suffix) {
    char full[MAX_PATH];
    lstrcpynA(full, name, MAX_PATH - 16);
    lstrcatA(full, suffix);
    return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, full);
}

static void Start(void) {
    char name[MAX_PATH];
    HANDLE mapping, reservedEvent, thread;
    SYSTEM_INFO si;
    if (!GetEnvironmentVariableA(EXHAUST_VARIABLE, name, MAX_PATH - 16)) return;
    mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return;
    control = (ExhaustControl*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *control);
    CloseHandle(mapping); /* the view keeps it */
    reservedEvent = OpenNamedEvent(name, EXHAUST_RESERVED);
    returnEvent = OpenNamedEvent(name, EXHAUST_RETURN);
    returnedEvent = OpenNamedEvent(name, EXHAUST_RETURNED);
    if (!control || !reservedEvent || !returnEvent || !returnedEvent) return;
    /* The waiting thread and its stack come first: afterwards there may be no room for them. */
    thread = CreateThread(NULL, GRANULE, AwaitReturn, NULL, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (!thread) return;
    CloseHandle(thread);
    GetSystemInfo(&si);
    control->highest = (DWORD)(ULONG_PTR)si.lpMaximumApplicationAddress;
    FindUnixMap();
    control->unixMap = unixMap[0] != 0;
    FreeBlocks(NULL, 0, &control->start);
    ReserveAll();
    SetEvent(reservedEvent);
    CloseHandle(reservedEvent);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)self, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) Start();
    return TRUE;
}

/* ---- The interface: no file is this plug-in's ---------------------------- */

EXPORT int WINAPI GetPluginInfo(int no, LPSTR buf, int len) {
    static const char* const texts[] = {"00IN", "norvadel address space test plug-in", "*.none", "Nothing"};
    if (no < 0 || no > 3 || len <= 0) return 0;
    lstrcpynA(buf, texts[no], len);
    return lstrlenA(buf);
}

EXPORT int WINAPI IsSupported(LPCSTR name, DWORD handleOrHead) {
    (void)name, (void)handleOrHead;
    return 0;
}

EXPORT int WINAPI GetPictureInfo(LPCSTR buf, long len, unsigned flag, void* info) {
    (void)buf, (void)len, (void)flag, (void)info;
    return 2;
}

EXPORT int WINAPI GetPicture(LPCSTR buf, long len, unsigned flag, HLOCAL* hInfo, HLOCAL* hPixels, FARPROC progress,
                             long data) {
    (void)buf, (void)len, (void)flag, (void)progress, (void)data;
    *hInfo = *hPixels = NULL;
    return 2;
}
