/*
 * Tests how aligned controls share the client area of their parent, and how they follow resizing,
 * hiding, fonts and a change of DPI. Build fills the fixture's members with a form, a list at the
 * left, a panel in the rest and a status bar at the bottom, and counts the panel's resizes. A test
 * then changes something and reads the places back from the windows with BoxOf, in the parent's
 * client coordinates. Top and bottom take the full width first, the sides get the height between
 * them, and the client control gets what is left.
 */
#include "FormsTest.h"

#include <commctrl.h>

#include "forms/ListBox.h"
#include "forms/Panel.h"
#include "forms/StatusBar.h"

using forms::TAlign;

namespace {

// The program's main window in small: a file list at the left, the picture
// area beside it, the status bar below.
class LayoutTest : public FormsTest {
protected:
    // Gives sizes and alignments in either order; both must end in the same layout.
    void Build(bool alignFirst) {
        form = Make();
        form->SetClientSize(525, 344);
        // The first argument is the owner, the second the parent window in which the control is
        // placed.
        list = new forms::TListBox(form, form);
        panel = new forms::TPanel(form, form);
        status = new forms::TStatusBar(form, form, {100, 50});
        panel->OnResize = [this](forms::TObject* sender) {
            EXPECT_EQ(sender, panel);
            ++panelResizes;
        };
        if (alignFirst) {
            // Sizes given after the alignment count as well.
            status->SetAlign(TAlign::alBottom);
            list->SetAlign(TAlign::alLeft);
            panel->SetAlign(TAlign::alClient);
            status->SetHeight(17);
            list->SetWidth(121);
        } else {
            status->SetHeight(17);
            list->SetWidth(121);
            status->SetAlign(TAlign::alBottom);
            list->SetAlign(TAlign::alLeft);
            panel->SetAlign(TAlign::alClient);
        }
    }

    // Null until Build has run. Tests that need other controls leave Build out and make their own.
    TTestForm* form = nullptr;
    forms::TListBox* list = nullptr;
    forms::TPanel* panel = nullptr;
    forms::TStatusBar* status = nullptr;
    int panelResizes = 0;
};

class DockingTest : public LayoutTest, public testing::WithParamInterface<bool> {};

TEST_P(DockingTest, BottomLeftAndClientShareTheClientAreaExactly) {
    Build(GetParam());
    // The bar takes 17 of the 344 lines and leaves 327 for the list and the panel; the list takes
    // 121 of the 525 columns and leaves 404 for the panel.
    EXPECT_EQ(BoxOf(status->Handle()), Box({0, 327, 525, 17}));
    EXPECT_EQ(BoxOf(list->Handle()), Box({0, 0, 121, 327}));
    EXPECT_EQ(BoxOf(panel->Handle()), Box({121, 0, 404, 327}));
    EXPECT_EQ(Box({panel->Left(), panel->Top(), panel->Width(), panel->Height()}), Box({121, 0, 404, 327}));
    EXPECT_EQ(panel->ClientWidth(), 404);
    EXPECT_EQ(panel->ClientHeight(), 327);
}

INSTANTIATE_TEST_SUITE_P(Order, DockingTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AlignFirst" : "SizeFirst"; });

TEST_F(LayoutTest, ResizingTheFormLaysOutAgainAndTheClientPanelHearsIt) {
    Build(false);
    form->Show();
    // Building and showing may already have resized the panel, so only growth beyond this count
    // says anything.
    const int before = panelResizes;
    form->SetClientSize(640, 480);
    // Now 480 - 17 = 463 lines remain above the bar and 640 - 121 = 519 columns beside the list.
    EXPECT_EQ(BoxOf(status->Handle()), Box({0, 463, 640, 17}));
    EXPECT_EQ(BoxOf(list->Handle()), Box({0, 0, 121, 463}));
    EXPECT_EQ(BoxOf(panel->Handle()), Box({121, 0, 519, 463}));
    EXPECT_GT(panelResizes, before);

    // By the user's dragging of the frame as well.
    const int dragged = panelResizes;
    RECT r;
    GetWindowRect(form->Handle(), &r);
    // Changes the outer size. The frame keeps its thickness, so the client area shrinks by the
    // same 40 and 30, to 600 by 450: the bar moves to 450 - 17 = 433 and the panel is 600 - 121 =
    // 479 wide. SWP_NOMOVE makes the position 0, 0 count for nothing.
    SetWindowPos(form->Handle(), nullptr, 0, 0, r.right - r.left - 40, r.bottom - r.top - 30,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(BoxOf(panel->Handle()), Box({121, 0, 479, 433}));
    EXPECT_EQ(BoxOf(status->Handle()), Box({0, 433, 600, 17}));
    EXPECT_GT(panelResizes, dragged);
}

TEST_F(LayoutTest, HiddenControlsLeaveTheirPlaceToTheOthers) {
    Build(false);
    list->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(list->Handle()));
    EXPECT_EQ(BoxOf(panel->Handle()), Box({0, 0, 525, 327}));
    status->SetVisible(false);
    EXPECT_EQ(BoxOf(panel->Handle()), Box({0, 0, 525, 344}));
    // A hidden control keeps its alignment and its width, so the list comes back with 121 columns,
    // now over the full height because the bar is still hidden.
    list->SetVisible(true);
    EXPECT_EQ(BoxOf(list->Handle()), Box({0, 0, 121, 344}));
    EXPECT_EQ(BoxOf(panel->Handle()), Box({121, 0, 404, 344}));
    status->SetVisible(true);
    EXPECT_EQ(BoxOf(status->Handle()), Box({0, 327, 525, 17}));
    EXPECT_EQ(BoxOf(panel->Handle()), Box({121, 0, 404, 327}));
}

TEST_F(LayoutTest, TopAndRightTakeTheirPlaceBeforeTheClient) {
    TTestForm* form = Make();
    form->SetClientSize(300, 200);
    auto* top = new forms::TPanel(form, form);
    auto* right = new forms::TPanel(form, form);
    auto* client = new forms::TPanel(form, form);
    auto* bottom = new forms::TPanel(form, form);
    // Created in another order than they are laid out.
    client->SetAlign(TAlign::alClient);
    right->SetWidth(50);
    right->SetAlign(TAlign::alRight);
    top->SetHeight(30);
    top->SetAlign(TAlign::alTop);
    bottom->SetHeight(20);
    bottom->SetAlign(TAlign::alBottom);
    // The right panel was aligned before the top and bottom ones and still gets only the height
    // between them, 200 - 30 - 20 = 150, starting at column 300 - 50 = 250. The order of the calls
    // does not decide, the kind of alignment does.
    EXPECT_EQ(BoxOf(top->Handle()), Box({0, 0, 300, 30}));
    EXPECT_EQ(BoxOf(bottom->Handle()), Box({0, 180, 300, 20}));
    EXPECT_EQ(BoxOf(right->Handle()), Box({250, 30, 50, 150}));
    EXPECT_EQ(BoxOf(client->Handle()), Box({0, 30, 250, 150}));
    // A panel aligns its own children inside it.
    auto* inner = new forms::TListBox(form, client);
    inner->SetAlign(TAlign::alClient);
    EXPECT_EQ(GetParent(inner->Handle()), client->Handle());
    EXPECT_EQ(BoxOf(inner->Handle()), Box({0, 0, 250, 150}));
}

// Reads the font that a window really uses. WM_GETFONT gives null for the system font; the result
// then stays zeroed, with an empty face name, and so matches none of the expected fonts.
LOGFONTW FontOf(HWND h) {
    LOGFONTW lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    if (font) GetObjectW(font, sizeof lf, &lf);
    return lf;
}

TEST_F(LayoutTest, FormFontReachesChildrenWithoutAFontOfTheirOwn) {
    TTestForm* form = Make();
    auto* list = new forms::TListBox(form, form);
    auto* panel = new forms::TPanel(form, form);
    auto* listOnPanel = new forms::TListBox(form, panel);
    auto* ownFont = new forms::TStatusBar(form, form, {100, 50});
    // Set before the form's font, which must not replace it later.
    ownFont->SetFont(forms::TFont{L"Tahoma", -9, ANSI_CHARSET});

    form->SetFont(forms::TFont{L"ＭＳ Ｐゴシック", -12, SHIFTJIS_CHARSET});
    // Made after the form got its font, on a panel without one of its own, so the font has to come
    // down from the form through the panel.
    auto* createdAfter = new forms::TListBox(form, panel);
    for (forms::TControl* c : std::vector<forms::TControl*>{list, listOnPanel, createdAfter}) {
        const LOGFONTW lf = FontOf(c->Handle());
        EXPECT_STREQ(lf.lfFaceName, L"ＭＳ Ｐゴシック");
        EXPECT_EQ(lf.lfHeight, -12);
        EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    }
    const LOGFONTW own = FontOf(ownFont->Handle());
    EXPECT_STREQ(own.lfFaceName, L"Tahoma");
    EXPECT_EQ(own.lfHeight, -9);

    // A second font replaces the first everywhere it was inherited.
    form->SetFont(forms::TFont{L"ＭＳ ゴシック", -13, SHIFTJIS_CHARSET});
    EXPECT_STREQ(FontOf(listOnPanel->Handle()).lfFaceName, L"ＭＳ ゴシック");
    EXPECT_EQ(FontOf(list->Handle()).lfHeight, -13);
    EXPECT_STREQ(FontOf(ownFont->Handle()).lfFaceName, L"Tahoma");
}

// Moved to a monitor of 144 DPI the form takes the rectangle Windows suggests,
// and its controls, fonts and panels are 1.5 times as large; back at 96 they
// are as designed again.
TEST_F(LayoutTest, AMoveToAMonitorOfAnotherDpiRescalesTheLayout) {
    Build(true);
    form->SetBounds(100, 100, 533, 390);
    // The list gets its own font and line height, so the test sees them scaled on the control
    // itself and not merely inherited from the form.
    list->SetFont(forms::TFont{L"Tahoma", -13, DEFAULT_CHARSET, RGB(0, 0, 0)});
    list->SetItemHeight(13);
    struct Case {
        int dpi;
        RECT suggested;
        int listWidth, lineHeight, fontHeight, statusHeight, firstPanel;
    };
    // At 144 DPI halves round away from zero: 121 becomes 181.5 and then 182, 13 becomes 20, -13
    // becomes -20, 17 becomes 26, and 100 becomes 150 exactly. The second case must return to the
    // designed values, with no rounding left over from the first.
    for (const Case& c : {Case{144, {150, 150, 950, 735}, 182, 20, -20, 26, 150},
                          Case{96, {100, 100, 633, 490}, 121, 13, -13, 17, 100}}) {
        SCOPED_TRACE(c.dpi);
        // A copy, because the message takes a pointer that is not const, while the case is const
        // and is compared again below.
        RECT suggested = c.suggested;
        // Sent by hand, so no second monitor is needed. Both words of the first parameter carry
        // the DPI, and the second points to the rectangle to take.
        SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(form->Dpi(), c.dpi);
        RECT r{};
        GetWindowRect(form->Handle(), &r);
        EXPECT_TRUE(EqualRect(&r, &c.suggested)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
        EXPECT_EQ(list->Width(), c.listWidth);
        EXPECT_EQ(SendMessageW(list->Handle(), LB_GETITEMHEIGHT, 0, 0), c.lineHeight);
        LOGFONTW font{};
        ASSERT_TRUE(
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list->Handle(), WM_GETFONT, 0, 0)), sizeof font, &font));
        EXPECT_EQ(font.lfHeight, c.fontHeight);
        EXPECT_EQ(status->Height(), c.statusHeight);
        // Receives the right edge of each part of the bar, so the first edge equals the first
        // part's width.
        int edges[2] = {};
        SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges));
        EXPECT_EQ(edges[0], c.firstPanel);
        // The docked controls share the new client area as before.
        EXPECT_EQ(status->Top() + status->Height(), form->ClientHeight());
        EXPECT_EQ(panel->Left(), list->Width());
    }
}

}  // namespace
