// A picture's file as other programs change it while the plug-in reads it: a
// file cut short and written back around the plug-in's reads, another
// program rewriting it over and over, an editor saving over it in the middle
// of a decode. The plug-in never faults, hands out an error or the picture of
// the bytes it read, and never keeps another program from writing.
#include <windows.h>

#include <string>
#include <vector>

#include "ImportPatch.h"
#include "JpegEncoder.h"
#include "Plugin.h"
#include "PngWriter.h"
#include "Synthetic.h"
#include "Threads.h"

namespace file_input {

constexpr long kW = 601, kH = 403;

std::string Jpeg(unsigned seed) {
    const std::vector<uint8_t> rgb = synthetic::Photo(kW, kH, seed);
    return jpegencoder::Encode(rgb.data(), kW, kH, 3, 90);
}

std::string Png(unsigned seed) { return pngwriter::Png(synthetic::Photo(kW, kH, seed), kW, kH, false); }

// Opened as an editor or another viewer would leave others to it.
HANDLE OpenForWriting(const std::string& path, DWORD share, DWORD how) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, how, 0, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file cut to its first size bytes; true when that went through.
bool CutTo(const std::string& path, size_t size) {
    HANDLE h = OpenForWriting(path, kShareAll, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

// The file's bytes written over it in place; true when that went through.
bool WriteBack(const std::string& path, const std::string& bytes) {
    HANDLE h = OpenForWriting(path, kShareAll, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                    put == bytes.size() && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

// What a cut does to the file the plug-in is about to read: done at its first
// read of the file, or (as the plug-in read it once) as the view of it was
// made, before the read or the view goes on.
struct Cut {
    std::string path, whole;
    size_t size = 0;
    bool back_before_read = false;  // written back at once, else after the call
    bool done = false, went_through = false;
    void Act() {
        if (done) return;
        done = true;
        went_through = CutTo(path, size) && (!back_before_read || WriteBack(path, whole));
    }
};
Cut* g_cut = nullptr;
ImportPatch* g_read = nullptr;
ImportPatch* g_map = nullptr;

BOOL WINAPI CuttingRead(HANDLE file, void* buffer, DWORD want, DWORD* got, OVERLAPPED* overlapped) {
    if (g_cut) g_cut->Act();
    return g_read->Original<BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*)>()(file, buffer, want, got,
                                                                                        overlapped);
}

LPVOID WINAPI CuttingMap(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T bytes) {
    LPVOID view =
        g_map->Original<LPVOID(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, SIZE_T)>()(mapping, access, high, low, bytes);
    if (g_cut) g_cut->Act();
    return view;
}

// The plug-in's calls that reach a file's bytes, cut in for as long as this lives.
class Cutting {
public:
    explicit Cutting(Cut* cut)
        : read_(Plugin::Get().dll, "KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&CuttingRead)),
          map_(Plugin::Get().dll, "KERNEL32.dll", "MapViewOfFile", reinterpret_cast<void*>(&CuttingMap)) {
        g_read = &read_;
        g_map = &map_;
        g_cut = cut;
    }
    ~Cutting() { g_cut = nullptr; }
    bool Hooked() const { return read_.Hooked(); }

private:
    ImportPatch read_, map_;
};

// Another program rewriting a file over and over until this goes
// (file_rewriter.exe, built beside the tests).
class Rewriter {
public:
    Rewriter(const std::string& target, const std::string& source) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        ready_ = CreateEventA(&inherit, TRUE, FALSE, nullptr);
        stop_ = CreateEventA(&inherit, TRUE, FALSE, nullptr);
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string folder = exe;
        folder.resize(folder.find_last_of('\\'));
        std::string line = "\"" + folder + "\\file_rewriter.exe\" \"" + target + "\" \"" + source + "\" " +
                           std::to_string(reinterpret_cast<ULONG_PTR>(ready_)) + " " +
                           std::to_string(reinterpret_cast<ULONG_PTR>(stop_));
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
        }
    }
    ~Rewriter() {
        if (process_) {
            SetEvent(stop_);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        CloseHandle(ready_);
        CloseHandle(stop_);
    }
    Rewriter(const Rewriter&) = delete;
    Rewriter& operator=(const Rewriter&) = delete;
    // Whether it has begun its rounds (false when it ended first).
    bool WaitBegun() const {
        if (!process_) return false;
        const HANDLE either[2] = {ready_, process_};
        return WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    // Stops it; the count of its rounds in which an open or a write failed,
    // -1 when it did not run.
    long Stop() {
        if (!process_) return -1;
        SetEvent(stop_);
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return static_cast<long>(code);
    }

private:
    HANDLE ready_ = nullptr, stop_ = nullptr, process_ = nullptr;
};

struct Kind {
    const char* name;
    std::string (*make)(unsigned seed);
    // Whether any change of its bytes is refused: a PNG's chunks carry
    // checksums, a JPEG's coded data none.
    bool checked;
};
const Kind kKinds[] = {{"jpeg", Jpeg, false}, {"png", Png, true}};

// What an editor saves over a file, from the progress callback.
struct Save {
    std::string path, bytes;
    bool tried = false, saved = false;
};

int __stdcall SaveOver(int, int, long data) {
    Save* s = reinterpret_cast<Save*>(data);
    if (s->tried) return 0;
    s->tried = true;
    HANDLE h = OpenForWriting(s->path, FILE_SHARE_READ, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD put = 0;
    s->saved =
        WriteFile(h, s->bytes.data(), static_cast<DWORD>(s->bytes.size()), &put, nullptr) && put == s->bytes.size();
    CloseHandle(h);
    return 0;
}

}  // namespace file_input

using namespace file_input;

// The file cut short between the plug-in's open and its read (to nothing, to
// half, by its last byte, at an offset inside other bytes too) and written
// back at once or only after the call: the call gives the picture of what was
// there to read, as the same bytes in memory give it (an error or pixels), or
// the whole picture when it was back in time.
TEST(FileInputTest, AFileCutShortBetweenOpenAndReadGivesWhatWasThereToRead) {
    TempDir dir;
    const long kOffset = 65536 + 4471;
    for (const Kind& format : kKinds) {
        const std::string picture = format.make(1);
        const Decoded whole = DecodeMemory(picture);
        ASSERT_EQ(whole.result, 0);
        for (const long offset : {0L, kOffset}) {
            const std::string file = std::string(static_cast<size_t>(offset), 'x') + picture + std::string(999, 'y');
            for (const size_t kept : {size_t(0), picture.size() / 2, picture.size() - 1})
                for (const bool back_before_read : {true, false}) {
                    SCOPED_TRACE(std::string(format.name) + " at " + std::to_string(offset) + " cut to " +
                                 std::to_string(kept) + (back_before_read ? ", back before the read" : ", back later"));
                    const std::string path = dir / "photo.bin";
                    WriteFile(path, file);
                    Cut cut{path, file, static_cast<size_t>(offset) + kept, back_before_read};
                    Decoded d;
                    {
                        const Cutting cutting(&cut);
                        ASSERT_TRUE(cutting.Hooked());
                        d = DecodeFile(path, offset);
                    }
                    ASSERT_TRUE(cut.done && cut.went_through);
                    const Decoded expected = back_before_read ? whole : DecodeMemory(picture.substr(0, kept));
                    EXPECT_EQ(d.result, expected.result);
                    if (d.result == 0 && expected.result == 0) EXPECT_TRUE(d.pixels == expected.pixels);
                    ASSERT_TRUE(WriteBack(path, file));
                    const Decoded again = DecodeFile(path, offset);
                    ASSERT_EQ(again.result, 0);
                    EXPECT_TRUE(again.pixels == whole.pixels) << "the file written back";
                }
        }
    }
}

// Another program cuts the file short and writes it back over and over while
// the plug-in decodes it again and again: each call gives the picture or an
// error, and each of the other program's opens and writes goes through. (A
// read that meets a cut may return the file's old length with the cut's
// zeros inside, which the system does not rule out: a JPEG's coded data,
// having no checksum, then show as a picture of its size with other pixels,
// as the same bytes from memory would.)
TEST(FileInputTest, AFileRewrittenByAnotherProgramGivesItsPictureOrAnErrorAndEveryWriteGoesThrough) {
    TempDir dir;
    for (const Kind& format : kKinds) {
        SCOPED_TRACE(format.name);
        const std::string picture = format.make(2);
        const Decoded whole = DecodeMemory(picture);
        ASSERT_EQ(whole.result, 0);
        const std::string target = dir / (std::string("photo.") + format.name), source = dir / "source.bin";
        WriteFile(target, picture);
        WriteFile(source, picture);
        Rewriter rewriter(target, source);
        ASSERT_TRUE(rewriter.WaitBegun()) << "file_rewriter.exe did not start";
        for (int i = 0; i < 150; ++i) {
            const Decoded d = i % 2 ? DecodeFile(target) : DecodeScaled(target, 0, kW, kH);
            if (d.result != 0) {
                ASSERT_TRUE(IsErrorCode(d.result)) << "call " << i << " gave " << d.result;
                continue;
            }
            ASSERT_EQ(d.width(), kW);
            ASSERT_EQ(d.height(), kH);
            if (format.checked) ASSERT_TRUE(d.pixels == whole.pixels) << "call " << i << " gave other pixels";
        }
        EXPECT_EQ(rewriter.Stop(), 0) << "rounds of the other program that could not write";
        EXPECT_TRUE(ReadFile(target) == picture) << "the file as the other program left it";
        const Decoded after = DecodeFile(target);
        ASSERT_EQ(after.result, 0);
        EXPECT_TRUE(after.pixels == whole.pixels);
    }
}

// An editor saves another picture over the file while the plug-in decodes it
// (held in its progress callback): the save goes through, the call gives the
// picture that was read, and the next call the one saved.
TEST(FileInputTest, AnEditorSavesOverAFileInTheMiddleOfItsDecode) {
    TempDir dir;
    for (const Kind& format : kKinds)
        for (const bool scaled : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (scaled ? " reduced" : " whole"));
            const std::string before = format.make(3), after = format.make(4);
            const long panel_w = scaled ? kW / 4 : kW, panel_h = scaled ? kH / 4 : kH;
            const Decoded expected_before = DecodeScaled(before, 1, panel_w, panel_h);
            const Decoded expected_after = DecodeScaled(after, 1, panel_w, panel_h);
            ASSERT_EQ(expected_before.result, 0);
            ASSERT_EQ(expected_after.result, 0);
            ASSERT_FALSE(expected_before.pixels == expected_after.pixels);
            const std::string path = dir / (std::string("photo.") + format.name);
            WriteFile(path, before);
            Save save{path, after};
            const Decoded during = DecodeScaled(path, 0, panel_w, panel_h, SaveOver, reinterpret_cast<long>(&save));
            ASSERT_TRUE(save.tried) << "no progress was reported";
            EXPECT_TRUE(save.saved) << "the editor could not save";
            ASSERT_EQ(during.result, 0);
            EXPECT_TRUE(during.pixels == expected_before.pixels);
            EXPECT_TRUE(ReadFile(path) == after) << "the file holds what the editor saved";
            const Decoded next = DecodeScaled(path, 0, panel_w, panel_h);
            ASSERT_EQ(next.result, 0);
            EXPECT_TRUE(next.pixels == expected_after.pixels);
        }
}

// A host may unload the plug-in right after a file's picture, while the
// block the file was read into is kept for the next one: the plug-in stays
// loaded under the thread that gives the block back, until it has, and is
// then gone; loaded again, it decodes the same picture.
TEST(FileInputTest, AHostMayUnloadThePluginRightAfterReadingAFile) {
    TempDir dir;
    const std::string path = dir / "photo.png", picture = Png(5);
    WriteFile(path, picture);
    const std::string spi = BuildFolder() + "\\out\\ifnorva.spi";
    auto decode = [&path](HMODULE dll) {
        typedef int(__stdcall * Fn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, ProgressCallback, long);
        const Fn get = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPicture")));
        Decoded d;
        HLOCAL info = nullptr, bits = nullptr;
        if (!get) return d;
        d.result = get(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0);
        if (d.result == 0) TakeBlocks(info, bits, &d, false);
        return d;
    };
    std::vector<uint8_t> first;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "loaded anew" : "loaded first");
        const std::vector<DWORD> before = Threads();
        HMODULE dll = LoadLibraryA(spi.c_str());
        ASSERT_TRUE(dll);
        const Decoded d = decode(dll);
        FreeLibrary(dll);
        ASSERT_EQ(d.result, 0);
        if (round == 0) first = d.pixels;
        EXPECT_TRUE(d.pixels == first);
        std::vector<HANDLE> kept;
        for (DWORD id : Threads())
            if (std::find(before.begin(), before.end(), id) == before.end())
                if (HANDLE t = OpenThread(SYNCHRONIZE, FALSE, id)) kept.push_back(t);
        if (!kept.empty()) EXPECT_TRUE(GetModuleHandleA(spi.c_str())) << "unloaded under a thread of its own";
        for (HANDLE t : kept) {
            EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0) << "the thread never ended";
            CloseHandle(t);
        }
        EXPECT_FALSE(GetModuleHandleA(spi.c_str())) << "still loaded after its thread ended";
    }
}
