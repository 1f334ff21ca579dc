// A plug-in whose decode never returns: the window goes on answering, other
// entries show when clicked, and the hung call's late picture never covers a
// newer one. The hanging plug-in (tests/spi/plugins, kind "hang") reads the
// NVH1 files, the content one the NVT1 files.
#include <atomic>
#include <cstdio>
#include <thread>

#include "Leftovers.h"
#include "rtl/Handles.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

const uint32_t kGreen = Rgb(0, 255, 0), kGrey = Rgb(128, 128, 128), kYellow = Rgb(255, 255, 0);

// An NVT1 file's picture in the hanging plug-in's format.
std::string NvhFile(const TestPicture& p) { return "NVH1" + NvtFile(p).substr(4); }

// The hanging plug-in's events for this process (see HangUntilLetGo).
rtl::TKernelHandle HangEvent(const char* what, BOOL manualReset) {
    char name[64];
    std::snprintf(name, sizeof name, "norvadel-test-%s-%lu", what, GetCurrentProcessId());
    return rtl::TKernelHandle(CreateEventA(nullptr, manualReset, FALSE, name));
}

class HungPluginTest : public PictureWindowTest {
protected:
    rtl::TKernelHandle hung = HangEvent("hung", FALSE);
    rtl::TKernelHandle go = HangEvent("go", TRUE);
    // Lets the call go should the test not come to it in time: a window that
    // waits for the call would wait here for good, the test thread being its thread.
    rtl::TKernelHandle finished{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> rescued{false};
    std::thread watchdog;

    void SetUp() override {
        PictureWindowTest::SetUp();
        ASSERT_TRUE(hung && go && finished);
        watchdog = std::thread([this] {
            if (WaitForSingleObject(finished.Get(), 30000) != WAIT_TIMEOUT) return;
            rescued = true;
            SetEvent(go.Get());
        });
        plugins.Add("content");
        plugins.Add("hang");
        WriteFile(pictures / "a.nvt", NvtFile(Filled(640, 480, kRed)));
        WriteFile(pictures / "b-hangs.nvt", NvhFile(Filled(800, 600, kGreen)));
        WriteFile(pictures / "c.bmp", BmpFile(Filled(300, 200, kBlue)));
        WriteFile(pictures / "d.nvt", NvtFile(Filled(1000, 750, kGrey)));
        WriteFile(pictures / "e-hangs.nvt", NvhFile(Filled(500, 400, kYellow)));
    }
    // A call still hung when the window goes would end this process.
    void TearDown() override {
        SetEvent(finished.Get());
        if (watchdog.joinable()) watchdog.join();
        EXPECT_FALSE(rescued) << "the window waited for the hung call";
        SetEvent(go.Get());
        PictureWindowTest::TearDown();
    }

    // What the window shows: its status, the picture's size and its colour.
    static void ExpectShown(const std::wstring& status, SIZE shown, uint32_t colour) {
        EXPECT_EQ(Status(), status);
        ExpectImage(shown.cx, shown.cy);
        const TestPicture painted = Painted(FrmNorva->Image1->Handle());
        ASSERT_EQ(painted.width, shown.cx);
        EXPECT_EQ(painted.At(shown.cx / 2, shown.cy / 2), colour);
    }
    // Whether another thread's message to the window is answered.
    static bool AnswersAnotherThread() {
        HWND window = FrmNorva->Handle();
        DWORD_PTR result = 0;
        bool answered = false;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result) != 0;
            done = true;
        });
        // The message is served here, where the window's messages are.
        while (!done) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE);
            MSG m;
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // serves what was sent
        }
        asker.join();
        return answered;
    }
};

}  // namespace

TEST_F(HungPluginTest, OtherEntriesShowWhileItHangsAndItsLatePictureNeverCoversThem) {
    TFrmNorva* w = Open();
    Click("a.nvt");
    ExpectShown(L"640x480", {404, 303}, kRed);

    PressOnly(Where("b-hangs.nvt"));
    ASSERT_EQ(WaitForSingleObject(hung.Get(), 30000), WAIT_OBJECT_0) << "the hanging plug-in was never asked";
    // It hangs: the window answers, and still says what it shows.
    EXPECT_TRUE(Answers(w));
    EXPECT_TRUE(AnswersAnotherThread());
    ExpectShown(L"640x480", {404, 303}, kRed);

    Click("c.bmp");
    ExpectShown(L"300x200", {300, 200}, kBlue);
    Click("d.nvt");  // another plug-in's, on another thread
    ExpectShown(L"1000x750", {404, 303}, kGrey);

    // Another of the hanging plug-in's waits until the hung call returns.
    PressOnly(Where("e-hangs.nvt"));
    EXPECT_TRUE(Answers(w));
    EXPECT_TRUE(w->ShowPending());
    ExpectShown(L"1000x750", {404, 303}, kGrey);

    SetEvent(go.Get());
    WaitForShow();
    w->ReadAhead().WaitUntilIdle();  // the hung call has returned too
    forms::Application->ProcessMessages();
    EXPECT_FALSE(w->ShowPending());
    ExpectShown(L"500x400", {404, 323}, kYellow);
    EXPECT_EQ(w->ShownIndex, w->ListBox1->ItemIndex());
    EXPECT_EQ(Export<LONG(WINAPI*)()>(GetModuleHandleA("hang.spi"), "MostAtOnce")(), 1)
        << "the plug-in was entered from two threads at once";
}

// What acts on the picture shown (the fit option) waits a while for one
// still being decoded, then acts on the one shown; the hung picture, once it
// comes, is shown as the option now says.
TEST_F(HungPluginTest, TheFitOptionActsWhileItHangs) {
    TFrmNorva* w = Open();
    Click("d.nvt");
    PressOnly(Where("b-hangs.nvt"));
    ASSERT_EQ(WaitForSingleObject(hung.Get(), 30000), WAIT_OBJECT_0) << "the hanging plug-in was never asked";
    w->mnStrechClick(w->mnStrech);  // waits a while for the hung picture, then acts on the one shown
    EXPECT_FALSE(w->mnStrech->Checked());
    ExpectShown(L"1000x750", {1000, 750}, kGrey);
    SetEvent(go.Get());
    WaitForShow();
    ExpectShown(L"800x600", {800, 600}, kGreen);
}
