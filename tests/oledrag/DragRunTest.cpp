// Whole drags run by OLE_IDropSource_Start in this process. No button is held,
// so the platform's drag loop ends at its first look at the mouse: with a drop
// where the cursor stands.
#include <gtest/gtest.h>

#include "DragSupport.h"
#include "oledrag.h"

namespace {

// MessageWindow answers exactly WM_APP + 1 as a data request and merely records other messages
// from WM_APP on, so kRequest has to keep this value and kNotify has to differ from it.
const UINT kRequest = WM_APP + 1;
const UINT kNotify = WM_APP + 2;
const DWORD kAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK | DROPEFFECT_SCROLL;

class DragRunTest : public testing::Test {
protected:
    void SetUp() override {
        // OLE has to be up before a test body builds a LocalDropTarget, whose constructor
        // registers a drop target. The targets are locals of the test bodies, so they are revoked
        // before TearDown shuts OLE down.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // Each request gets a freshly built block, because whoever receives one frees it.
        window_.Answer = [](WPARAM) {
            const char* names[1] = {"C:\\pics\\a.jpg"};
            return CreateDropFileMem(names, 1);
        };
    }
    void TearDown() override { OleUninitialize(); }

    LONG Drag(std::vector<UINT> formats = {CF_HDROP}) {
        return OLE_IDropSource_Start(window_.Handle(), kRequest, kNotify, formats.data(),
                                     static_cast<int>(formats.size()), kAllowed);
    }
    std::vector<WPARAM> Notified() const {
        std::vector<WPARAM> codes;
        for (const auto& m : window_.Messages)
            if (m.msg == kNotify) codes.push_back(m.wParam);
        return codes;
    }
    int Requests() const {
        int n = 0;
        for (const auto& m : window_.Messages) n += m.msg == kRequest && m.wParam == CF_HDROP;
        return n;
    }

    MessageWindow window_;
};

}  // namespace

TEST_F(DragRunTest, ADropGivesTheTargetTheWindowsBlockAndReturnsTheChosenEffect) {
    LocalDropTarget target(DROPEFFECT_LINK);
    target.PointAt();
    EXPECT_EQ(Drag(), DROPEFFECT_LINK);
    EXPECT_EQ(target.OfferedEffects, kAllowed) << "the allowed effects reach the target unchanged";
    EXPECT_EQ(target.Drops, 1);
    ASSERT_EQ(target.Blocks.size(), 1u);
    EXPECT_EQ(target.Blocks[0], WideBlock({L"C:\\pics\\a.jpg"}));
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(Notified(), std::vector<WPARAM>{DRAGDROP_S_DROP});
}

TEST_F(DragRunTest, NoEffectWithoutATargetThatAccepts) {
    {
        SCOPED_TRACE("a target that refuses");
        LocalDropTarget target(DROPEFFECT_NONE);
        target.PointAt();
        EXPECT_EQ(Drag(), -1);
        EXPECT_EQ(target.Drops, 0);
        // LocalDropTarget fetches data only in Drop, so a refused drag asks the window for
        // nothing.
        EXPECT_EQ(Requests(), 0);
    }
    {
        SCOPED_TRACE("no target at all");
        // The target's window spans 1000 to 1200 across and 760 to 960 down, so this point lies
        // outside it, and the target of the block above is already revoked.
        SetCursorPos(1270, 1014);
        EXPECT_EQ(Drag(), -1);
    }
}

TEST_F(DragRunTest, EscapeCancels) {
    LocalDropTarget target(DROPEFFECT_COPY);
    target.PointAt();
    // Waiting for the drag loop, which takes it before anything else.
    PostMessageW(window_.Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(Drag(), -1);
    EXPECT_EQ(target.Drops, 0);
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(Notified(), std::vector<WPARAM>{DRAGDROP_S_CANCEL});
}

TEST_F(DragRunTest, ObjectsThatCannotBeMadeGiveNoDrag) {
    LocalDropTarget target(DROPEFFECT_COPY);
    target.PointAt();
    // More formats than 32 bits can hold records of: no memory for them.
    const UINT formats[1] = {CF_HDROP};
    EXPECT_EQ(OLE_IDropSource_Start(window_.Handle(), kRequest, kNotify, formats, 0x10000000, kAllowed), -1);
    // No DragEnter and no message at all: the call gives up before the drag starts, so not even an
    // end notification is sent.
    EXPECT_EQ(target.Enters, 0);
    EXPECT_TRUE(window_.Messages.empty());
}

TEST_F(DragRunTest, ATargetThatKeepsTheDataObjectHoldsItsLastReference) {
    LocalDropTarget target(DROPEFFECT_COPY);
    target.KeepData = true;
    target.PointAt();
    EXPECT_EQ(Drag(), DROPEFFECT_COPY);
    ASSERT_NE(target.Kept, nullptr);
    // Asked again after the drag, the window answers again.
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(target.Kept->GetData(&f, &m), S_OK);
    EXPECT_EQ(BlockBytes(m.hGlobal), WideBlock({L"C:\\pics\\a.jpg"}));
    ReleaseStgMedium(&m);
    // One request came from the target's Drop during the drag, the second from the GetData above.
    EXPECT_EQ(Requests(), 2);
    // Drop took one reference with AddRef; a count of 0 here means that it was the last one.
    EXPECT_EQ(target.Kept->Release(), 0u) << "the module let go of its own reference";
    target.Kept = nullptr;
}
