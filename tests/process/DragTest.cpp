// Dragging the selected file out of norvadel.exe into another program, with
// real mouse and keyboard input: the drop target is drop_target.exe, started
// beside this test.
#include <gtest/gtest.h>

#include <memory>

#include "RunningProgram.h"
#include "Shown.h"
#include "rtl/AnsiText.h"
#include "rtl/Handles.h"

namespace {

std::wstring W(const std::string& ansi) { return rtl::ToWide(ansi); }

// ---- Input -------------------------------------------------------------------------

void Send(INPUT in) {
    SendInput(1, &in, sizeof in);
    Sleep(3);  // a drag loses events that come faster than the loop takes them
}

void MoveMouse(POINT to) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    for (int attempt = 0; attempt < 3; ++attempt) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = (to.x * 65536 + w - 1) / w;
        in.mi.dy = (to.y * 65536 + h - 1) / h;
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        Send(in);
        POINT now;
        if (GetCursorPos(&now) && now.x == to.x && now.y == to.y) return;
        Sleep(10);
    }
}

void LeftButton(bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    Send(in);
}

void Key(WORD vk) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    Send(in);
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    Send(in);
}

// ---- The drop target ---------------------------------------------------------------

class DropTarget {
public:
    DropTarget() {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string exe = self;
        exe = exe.substr(0, exe.find_last_of('\\')) + "\\drop_target.exe";
        std::string cmd = "\"" + exe + "\" \"" + folder_.Path() + "\" " + std::to_string(kLeft) + " " +
                          std::to_string(kTop) + " " + std::to_string(kSize) + " " + std::to_string(kSize);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
            throw std::runtime_error("cannot start " + exe);
    }
    ~DropTarget() {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

    // Its window is shown once it accepts drops.
    bool WaitUntilReady() {
        return WaitUntil(
            [&] {
                for (HWND h = FindWindowW(L"NorvadelDropTarget", nullptr); h;
                     h = FindWindowExW(nullptr, h, L"NorvadelDropTarget", nullptr)) {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(h, &pid);
                    if (pid == pi_.dwProcessId && IsWindowVisible(h)) window_ = h;
                }
                return window_ != nullptr;
            },
            20000);
    }
    POINT Middle() const { return {kLeft + kSize / 2, kTop + kSize / 2}; }

    std::string Events() const { return Read("events.txt"); }
    bool Has(const char* event) const { return Events().find(std::string(event) + " ") != std::string::npos; }
    // The n-th block received, as it came, and its paths as the shell reads them.
    std::string Block(int n) const { return Read("drop" + std::to_string(n) + ".bin"); }
    std::string Paths(int n) const { return Read("drop" + std::to_string(n) + ".txt"); }
    // Once it can be read: the target's rename of it into place holds it open a moment longer.
    bool HasBlock(int n) const { return CanRead(folder_ / ("drop" + std::to_string(n) + ".bin")); }
    void ClearEvents() const { DeleteFileA((folder_ / "events.txt").c_str()); }

private:
    static constexpr int kLeft = 820, kTop = 260, kSize = 300;  // right of the program's window
    static bool CanRead(const std::string& path) {
        const rtl::TFileHandle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(h);
    }
    std::string Read(const std::string& name) const {
        const std::string path = folder_ / name;
        return PathExists(path) ? ReadFile(path) : std::string();
    }
    TempDir folder_;
    PROCESS_INFORMATION pi_{};
    HWND window_ = nullptr;
};

// The UTF-16 block of one name, as the drop target must receive it.
std::string WideBlock(const std::wstring& name) {
    std::string out(
        "\x14\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\x01\0\0\0",
        20);
    for (wchar_t c : name) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out + std::string(4, '\0');
}

std::string Utf8(const std::wstring& w) {
    std::string s(w.size() * 3, '\0');
    s.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                                     static_cast<int>(s.size()), nullptr, nullptr)));
    return s;
}

struct FindChild {
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND h, LPARAM p) {
    auto* f = reinterpret_cast<FindChild*>(p);
    wchar_t cls[64];
    if (GetClassNameW(h, cls, 64) && std::wstring(cls) == f->cls) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

// The first window of this class anywhere below parent.
HWND Descendant(HWND parent, const wchar_t* className) {
    FindChild f{className, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// ---- The test tree and the program -------------------------------------------------

class DragOut : public testing::Test {
protected:
    void SetUp() override {
        pics_ = data_ / "pics";
        WriteFile(pics_ + "\\a.jpg");
        WriteFile(pics_ + "\\sub\\b.png");
        // 70 x 表 and 50 x ソ (both with "\" as their second byte), then 画像.jpg: over 255 bytes.
        std::string deep = pics_ + "\\";
        for (int i = 0; i < 70; ++i) deep += "\x95\x5C";
        deep += "\\";
        for (int i = 0; i < 50; ++i) deep += "\x83\x5C";
        longFile_ = deep + "\\\x89\xE6\x91\x9C.jpg";
        longFileW_ = W(pics_) + L"\\" + std::wstring(70, L'表') + L"\\" + std::wstring(50, L'ソ') + L"\\画像.jpg";
        WriteFile(longFile_);
        ASSERT_GT(longFile_.size(), 255u);

        ASSERT_TRUE(target_.WaitUntilReady());
        program_ = std::make_unique<RunningProgram>(inst_, "\"" + pics_ + "\"");
        ASSERT_TRUE(program_->WaitForMainWindow());
        list_ = Descendant(program_->MainWindow(), L"ListBox");
        picture_ = Descendant(program_->MainWindow(), L"TImage");
        ASSERT_TRUE(list_ && picture_);
        // Other tests show their windows where the program's window starts out:
        // this one goes out of their way and above them.
        SetWindowPos(program_->MainWindow(), HWND_TOPMOST, 20, 600, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }

    // Waits until the mouse would reach control at p, raising the window as needed.
    void MakeReachable(POINT p, HWND control) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (WindowFromPoint(p) == control) return true;
                SetWindowPos(program_->MainWindow(), HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                return false;
            },
            5000))
            << "another window covers the program";
    }
    void MakeForeground() {
        if (GetForegroundWindow() != program_->MainWindow()) SetForegroundWindow(program_->MainWindow());
    }
    void TearDown() override {
        LeftButton(false);  // never leave the button down for the next test
        if (program_) {
            MoveMouse({5, 1000});
            EXPECT_TRUE(program_->CloseAndWait());
        }
    }

    // The middle of the list's line that shows this file, on the screen.
    POINT LineOf(const std::wstring& fullPath) const {
        const std::vector<std::wstring> lines = program_->ListLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (W(pics_) + L"\\" + lines[i] != fullPath) continue;
            const int height = static_cast<int>(SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0));
            POINT p{12, static_cast<int>(i) * height + height / 2};
            ClientToScreen(list_, &p);
            return p;
        }
        ADD_FAILURE() << "not listed";
        return {};
    }
    POINT PictureMiddle() const {
        RECT r;
        GetWindowRect(picture_, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(POINT at) {
        MakeReachable(at, list_);
        MoveMouse(at);
        LeftButton(true);
        LeftButton(false);
    }

    // Presses the left button at from, moves a few pixels until the program shows
    // the file in its caption (the drag has begun), then onto the drop target
    // until the target sees the drag. Returns with the button still down.
    //
    // Mouse input goes to the window that holds the capture only while its
    // program is in front, and other tests bring their windows forward at any
    // time: so the program is brought back before each step that needs it.
    void PressAndDragToTarget(POINT from, HWND control, const std::wstring& file) {
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(MakeReachable(from, control));
            MakeForeground();
            MoveMouse({from.x + 1, from.y});
            MoveMouse(from);  // a move without a button starts the count
            LeftButton(true);
            for (int i = 1; i <= 10; ++i) MoveMouse({from.x + i, from.y});
            started = WaitUntil([&] { return program_->Caption() == file; }, 2000);
            if (!started) LeftButton(false);
        }
        ASSERT_TRUE(started) << "the drag did not start; caption: " << Utf8(program_->Caption());
        Sleep(50);
        MakeForeground();
        const POINT to = target_.Middle();
        const int steps = 16;
        for (int i = 1; i <= steps; ++i)
            MoveMouse({from.x + 10 + (to.x - from.x - 10) * i / steps, from.y + (to.y - from.y) * i / steps});
        int wiggle = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                MakeForeground();
                MoveMouse({to.x + (++wiggle % 2), to.y});
                return target_.Has("enter");
            },
            5000))
            << "the target saw no drag; events: " << target_.Events();
    }

    // Releases the button until the drag loop has seen it: the target gets a drop.
    bool ReleaseOverTarget() {
        return WaitUntil(
            [&] {
                MakeForeground();
                LeftButton(false);
                return WaitUntil([&] { return target_.Has("drop") || target_.Has("leave"); }, 1000);
            },
            10000);
    }

    // A whole drag ending in a drop; the n-th block must hold exactly the file.
    void DragAndDrop(POINT from, HWND control, const std::wstring& file, int n) {
        target_.ClearEvents();
        ASSERT_NO_FATAL_FAILURE(PressAndDragToTarget(from, control, file));
        ASSERT_TRUE(ReleaseOverTarget()) << "the drag did not end; events: " << target_.Events();
        ASSERT_TRUE(WaitUntil([&] { return target_.HasBlock(n); }, 5000))
            << "nothing dropped; events: " << target_.Events();
        EXPECT_EQ(target_.Block(n), WideBlock(file));
        EXPECT_EQ(target_.Paths(n), Utf8(file) + "\n");
        EXPECT_EQ(program_->Caption(), file) << "the caption keeps the dragged file";
    }

    Installation inst_;
    TempDir data_;
    std::string pics_, longFile_;
    std::wstring longFileW_;
    DropTarget target_;
    std::unique_ptr<RunningProgram> program_;
    HWND list_ = nullptr, picture_ = nullptr;
};

}  // namespace

TEST_F(DragOut, FromTheListTheTargetGetsTheWholePath) {
    const std::wstring files[] = {W(pics_) + L"\\a.jpg", longFileW_};
    int n = 0;
    for (const std::wstring& file : files) {
        SCOPED_TRACE(Utf8(file));
        ASSERT_NO_FATAL_FAILURE(DragAndDrop(LineOf(file), list_, file, ++n));
    }
}

TEST_F(DragOut, FromThePictureTheTargetGetsTheSelectedFile) {
    const std::wstring file = W(pics_) + L"\\sub\\b.png";
    Click(LineOf(file));
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list_, LB_GETCURSEL, 0, 0) >= 0; }, 3000));
    DragAndDrop(PictureMiddle(), picture_, file, 1);
}

TEST_F(DragOut, EscapeCancelsTheDragAndNothingIsDropped) {
    const std::wstring file = longFileW_;
    ASSERT_NO_FATAL_FAILURE(PressAndDragToTarget(LineOf(file), list_, file));
    // The key goes to the program while it is in front; another test's window may
    // have come forward in the meantime.
    EXPECT_TRUE(WaitUntil(
        [&] {
            MakeForeground();
            Key(VK_ESCAPE);
            return WaitUntil([&] { return target_.Has("leave"); }, 1000);
        },
        8000))
        << "events: " << target_.Events();
    LeftButton(false);
    MoveMouse({target_.Middle().x + 3, target_.Middle().y});
    Sleep(500);
    EXPECT_FALSE(target_.Has("drop")) << target_.Events();
    EXPECT_FALSE(target_.HasBlock(1));
    EXPECT_EQ(program_->Caption(), file);
    // The program is ready for the next drag.
    DragAndDrop(LineOf(W(pics_) + L"\\a.jpg"), list_, W(pics_) + L"\\a.jpg", 1);
}

namespace {

// The same program on a tree that also holds names the code page cannot
// spell and a file past MAX_PATH, made before the program starts.
class DragOutOfEveryName : public DragOut {
protected:
    void SetUp() override {
        const std::wstring pics = W(data_ / "pics");
        const std::wstring deep = std::wstring(130, L'd') + L"\\" + std::wstring(130, L'e');
        for (const wchar_t* line : {L"\u5199\u771F\u301C.jpg", L"\U0001F600.png", L"\uD55C\uAE00.gif", L"caf\u00E9.jpg",
                                    L"\U00020BB7.bmp", L"\u0444\u043E\u0442\u043E\\\uD55C.png"})
            files_.push_back(pics + L"\\" + line);
        files_.push_back(pics + L"\\" + deep + L"\\\u301C.jpg");
        for (const std::wstring& file : files_) {
            const std::wstring full = L"\\\\?\\" + file;
            for (size_t at = full.find(L'\\', 7); at != std::wstring::npos; at = full.find(L'\\', at + 1))
                CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
            HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        DragOut::SetUp();
    }
    std::vector<std::wstring> files_;
};

}  // namespace

TEST_F(DragOutOfEveryName, TheTargetGetsTheTruePathOfEachFile) {
    int n = 0;
    for (const std::wstring& file : files_) {
        SCOPED_TRACE(Utf8(file));
        ASSERT_NO_FATAL_FAILURE(DragAndDrop(LineOf(file), list_, file, ++n));
    }
}
