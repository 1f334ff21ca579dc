/*
 * Checks a status bar of two parts by asking its window, through SB_ messages, for the text and
 * the edges of each part. Panel texts go in as Shift_JIS bytes and must come back as UTF-16 from
 * the window and as the same bytes from the control. The layout test resizes the form below the
 * docked bar and expects the parts to follow while the texts stay.
 */
#include "FormsTest.h"

#include <commctrl.h>
#include "forms/StatusBar.h"

using forms::TAlign;

namespace {

std::wstring PartText(HWND bar, int part) {
    // The low word of the answer is the length; the high word tells how the part is drawn and must
    // be cut off.
    const int n = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0));
    // SB_GETTEXTW writes a terminator too, so there is room for one character more, removed again
    // below.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

class StatusBarTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = Make();
        form->SetClientSize(525, 344);
        bar = new forms::TStatusBar(form, form, {100, 50});
        bar->SetHeight(17);
        bar->SetAlign(TAlign::alBottom);
        form->Show();
    }
    TTestForm* form = nullptr;
    forms::TStatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, PanelTextsShowInTheirParts) {
    ASSERT_EQ(bar->PanelCount(), 2);
    bar->SetPanelText(0, "640x480");
    bar->SetPanelText(1, "zoo\\\x95\x5C.jpg");
    EXPECT_EQ(PartText(bar->Handle(), 0), L"640x480");
    EXPECT_EQ(PartText(bar->Handle(), 1), L"zoo\\表.jpg");
    EXPECT_EQ(WindowText(bar->Handle()), L"640x480");  // a status bar's window text is its first part
    EXPECT_EQ(bar->PanelText(0), "640x480");
    EXPECT_EQ(bar->PanelText(1), "zoo\\\x95\x5C.jpg");

    bar->SetPanelText(0, "");
    EXPECT_EQ(PartText(bar->Handle(), 0), L"");
    EXPECT_EQ(PartText(bar->Handle(), 1), L"zoo\\表.jpg");
    // Two panels have the indexes 0 and 1, so 2 is the first that must be refused.
    EXPECT_THROW(bar->SetPanelText(2, "x"), std::exception);
}

TEST_F(StatusBarTest, FirstPartEndsAt100AndTheLastReachesTheRightEdge) {
    bar->SetPanelText(0, "640x480");
    bar->SetPanelText(1, "a.jpg");
    // The form becomes wider and then narrower than at the start, so the bar has to follow both
    // ways.
    for (int clientWidth : {525, 700, 300}) {
        form->SetClientSize(clientWidth, 344);
        ASSERT_EQ(BoxOf(bar->Handle()).width, clientWidth);
        RECT client;
        GetClientRect(bar->Handle(), &client);
        int edges[4] = {};
        // The message returns the number of parts, 2, although there is room for four edges.
        ASSERT_EQ(SendMessageW(bar->Handle(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
        EXPECT_EQ(edges[0], 100);
        EXPECT_EQ(edges[1], -1);  // to the right edge, whatever the width
        // Where the parts are drawn.
        RECT first, last;
        SendMessageW(bar->Handle(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&first));
        SendMessageW(bar->Handle(), SB_GETRECT, 1, reinterpret_cast<LPARAM>(&last));
        EXPECT_EQ(first.left, 0);
        EXPECT_EQ(first.right, 100);
        // Only a lower limit, because the system may leave a gap between two parts.
        EXPECT_GE(last.left, 100);
        EXPECT_EQ(last.right, client.right) << clientWidth;
        // The texts stay.
        EXPECT_EQ(PartText(bar->Handle(), 0), L"640x480");
        EXPECT_EQ(PartText(bar->Handle(), 1), L"a.jpg");
    }
}

}  // namespace
