// The data object, its format enumerators and the drop source, called through
// their tables as the platform's interfaces, the way a drop target calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "DragSupport.h"
#include "oledrag.h"

namespace {

// The data object asks the window for data with the first message, and the drop source reports the
// end of a drag with the second. They must differ, since the tests tell them apart by number.
const UINT kRequest = WM_APP + 1;
const UINT kNotify = WM_APP + 2;

// tymed comes second here but last in the structure. The defaults ask for the whole content, so
// most tests need to name only a format and a medium.
FORMATETC Request(CLIPFORMAT format, DWORD tymed, DWORD aspect = DVASPECT_CONTENT, LONG index = -1) {
    return FORMATETC{format, nullptr, aspect, index, tymed};
}

// The object's reference count, seen from outside.
ULONG Refs(IUnknown* o) {
    // Release returns the count that is left, which after the matching AddRef is the count before
    // the call. The object must still be alive.
    o->AddRef();
    return o->Release();
}

// The size includes the terminator, so "payload" makes a block of 8 bytes. The block is not freed
// here: it travels through the window and the data object into the medium, and whoever receives
// that releases it.
HGLOBAL NewBlock(const char* text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(h), text, std::strlen(text) + 1);
    GlobalUnlock(h);
    return h;
}

// Each test holds exactly one reference in data_. TearDown gives it back and expects zero, so a
// reference lost anywhere in a test fails there. A test that gives up the reference itself must
// set data_ to null.
class DataObjectTest : public testing::Test {
protected:
    void SetUp() override { Offer({CF_HDROP}); }
    void TearDown() override {
        if (data_) {
            EXPECT_EQ(data_->Release(), 0u) << "the test holds the last reference";
        }
    }
    void Offer(std::vector<UINT> formats) {
        // The object made by SetUp is released before its pointer is overwritten; otherwise its
        // reference would be lost.
        if (data_) data_->Release();
        // formats ends with this function, while the tests ask for data later, so the object needs
        // its own copy of the list.
        data_ = reinterpret_cast<IDataObject*>(
            OLE_IDataObject_Create(window_.Handle(), kRequest, formats.data(), static_cast<int>(formats.size())));
        ASSERT_NE(data_, nullptr);
    }
    int Requests() const {
        int n = 0;
        for (const auto& m : window_.Messages) n += m.msg == kRequest;
        return n;
    }
    // The caller owns the reference it gets and must release it, because until then the enumerator
    // also holds one on data_.
    IEnumFORMATETC* Enumerator() {
        IEnumFORMATETC* e = nullptr;
        EXPECT_EQ(data_->EnumFormatEtc(DATADIR_GET, &e), S_OK);
        return e;
    }

    // Its Answer function supplies the block for a request, Messages records what arrived and
    // Given the blocks handed out. A test that sets no Answer has a window that gives nothing.
    MessageWindow window_;
    IDataObject* data_ = nullptr;
};

}  // namespace

TEST_F(DataObjectTest, GetDataAnswersWithTheWindowsBlockWhenTheMediumAllowsHGlobal) {
    window_.Answer = [](WPARAM) { return NewBlock("payload"); };
    // The format and the HGLOBAL bit decide. Other media may be named beside it, and the aspect
    // and index make no difference: DVASPECT_ICON with index 3 is answered like the plain request.
    struct Case {
        const char* what;
        FORMATETC request;
        HRESULT result;
    } cases[] = {
        {"HGLOBAL alone", Request(CF_HDROP, TYMED_HGLOBAL), S_OK},
        {"HGLOBAL among others", Request(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {"another aspect and index", Request(CF_HDROP, TYMED_HGLOBAL, DVASPECT_ICON, 3), S_OK},
        {"a stream only", Request(CF_HDROP, TYMED_ISTREAM), DV_E_FORMATETC},
        {"no medium", Request(CF_HDROP, TYMED_NULL), DV_E_FORMATETC},
        {"a format not offered", Request(CF_TEXT, TYMED_HGLOBAL), DV_E_FORMATETC},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One window serves all the cases, so each one compares with the counts at its own start.
        const int before = Requests();
        const size_t given = window_.Given.size();
        EXPECT_EQ(data_->QueryGetData(&c.request), c.result);
        EXPECT_EQ(Requests(), before) << "QueryGetData never asks the window";

        STGMEDIUM m{};
        // 77 is a mark: a refused request must leave it alone, and an answered one must replace it
        // with TYMED_HGLOBAL.
        m.tymed = 77;
        ASSERT_EQ(data_->GetData(&c.request, &m), c.result);
        if (c.result != S_OK) {
            EXPECT_EQ(Requests(), before) << "not asked for what it does not offer";
            EXPECT_EQ(m.tymed, 77u);
            continue;
        }
        ASSERT_EQ(Requests(), before + 1);
        // wParam tells the window which format is wanted.
        EXPECT_EQ(window_.Messages.back().wParam, static_cast<WPARAM>(CF_HDROP));
        ASSERT_EQ(window_.Given.size(), given + 1);
        EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
        EXPECT_EQ(m.hGlobal, window_.Given.back());
        // A null here means that the receiver owns the block, so ReleaseStgMedium below frees it.
        EXPECT_EQ(m.pUnkForRelease, nullptr);
        // The length is given because the block's terminator counts too: seven letters and a null.
        EXPECT_EQ(BlockBytes(m.hGlobal), std::string("payload", 8));
        ReleaseStgMedium(&m);
    }
}

TEST_F(DataObjectTest, EachGetDataAsksAgainAndGetsANewBlock) {
    window_.Answer = [](WPARAM) { return NewBlock("x"); };
    FORMATETC f = Request(CF_HDROP, TYMED_HGLOBAL);
    STGMEDIUM a{}, b{};
    ASSERT_EQ(data_->GetData(&f, &a), S_OK);
    ASSERT_EQ(data_->GetData(&f, &b), S_OK);
    EXPECT_EQ(Requests(), 2);
    // Both blocks are still held, so equal handles would mean one block handed out twice, and the
    // two releases below would then free it twice.
    EXPECT_NE(a.hGlobal, b.hGlobal);
    ReleaseStgMedium(&a);
    ReleaseStgMedium(&b);
}

TEST_F(DataObjectTest, AWindowThatGivesNothingLeavesTheMediumUntouched) {
    FORMATETC f = Request(CF_HDROP, TYMED_HGLOBAL);
    STGMEDIUM m;
    // The whole structure is filled, so memcmp notices a write to any field, even one that only
    // clears it.
    std::memset(&m, 0xCD, sizeof m);
    STGMEDIUM before = m;
    // The window was asked once and had no block to give. A format that is not offered gets
    // DV_E_FORMATETC instead, without asking.
    EXPECT_EQ(data_->GetData(&f, &m), STG_E_MEDIUMFULL);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST_F(DataObjectTest, FormatsAreTheLow16BitsOfEachElement) {
    window_.Answer = [](WPARAM) { return NewBlock("x"); };
    // The low 16 bits of 0x1234000F are 0x000F, which is 15, CF_HDROP. The upper half must not
    // count as a format of its own, as the last request for 0x1234 checks.
    Offer({0x1234000Fu, CF_TEXT});
    for (CLIPFORMAT offered : {CLIPFORMAT(CF_HDROP), CLIPFORMAT(CF_TEXT)}) {
        FORMATETC f = Request(offered, TYMED_HGLOBAL);
        STGMEDIUM m{};
        ASSERT_EQ(data_->GetData(&f, &m), S_OK) << offered;
        EXPECT_EQ(window_.Messages.back().wParam, static_cast<WPARAM>(offered));
        ReleaseStgMedium(&m);
    }
    FORMATETC other = Request(0x1234, TYMED_HGLOBAL);
    EXPECT_EQ(data_->QueryGetData(&other), DV_E_FORMATETC);
}

TEST_F(DataObjectTest, NothingOfferedForACountOfZeroOrLess) {
    for (int count : {0, -3}) {
        SCOPED_TRACE(count);
        // In the first round this is the object from SetUp, in the second the one made for a count
        // of 0.
        data_->Release();
        // The array does hold a format, so only the count can be the reason that nothing is
        // offered.
        const UINT formats[1] = {CF_HDROP};
        data_ = reinterpret_cast<IDataObject*>(OLE_IDataObject_Create(window_.Handle(), kRequest, formats, count));
        ASSERT_NE(data_, nullptr);
        FORMATETC f = Request(CF_HDROP, TYMED_HGLOBAL);
        STGMEDIUM m{};
        EXPECT_EQ(data_->GetData(&f, &m), DV_E_FORMATETC);
        // Even with nothing offered there is an enumerator; it stands at its end from the start.
        IEnumFORMATETC* e = Enumerator();
        FORMATETC got;
        ULONG fetched = 9;
        EXPECT_EQ(e->Next(1, &got, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        e->Release();
    }
    EXPECT_EQ(Requests(), 0);
}

TEST_F(DataObjectTest, UnsupportedOperationsWriteNothing) {
    FORMATETC f = Request(CF_HDROP, TYMED_HGLOBAL), out;
    // Every output starts with a pattern, so clearing one would show as a write just as filling it
    // would.
    std::memset(&out, 0xAB, sizeof out);
    STGMEDIUM m;
    std::memset(&m, 0xAB, sizeof m);
    DWORD connection = 0xABABABAB;
    IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(0xABABABAB);
    EXPECT_EQ(data_->GetDataHere(&f, &m), E_NOTIMPL);
    EXPECT_EQ(data_->GetCanonicalFormatEtc(&f, &out), E_NOTIMPL);
    // TRUE would hand the medium over if the call succeeded. The medium holds nothing but the
    // pattern, so the object must refuse without using or releasing it.
    EXPECT_EQ(data_->SetData(&f, &m, TRUE), E_NOTIMPL);
    EXPECT_EQ(data_->DAdvise(&f, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data_->DUnadvise(1), OLE_E_NOCONNECTION);
    EXPECT_EQ(data_->EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(out.tymed, 0xABABABABu);
    EXPECT_EQ(m.tymed, 0xABABABABu);
    EXPECT_EQ(connection, 0xABABABABu);
    EXPECT_EQ(advises, reinterpret_cast<IEnumSTATDATA*>(0xABABABAB));
    EXPECT_EQ(Requests(), 0);
}

TEST_F(DataObjectTest, QueryInterfaceAnswersOnlyForItsOwnInterface) {
    struct Case {
        const char* what;
        const IID& iid;
        HRESULT result;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IDataObject", IID_IDataObject, S_OK},
        {"IEnumFORMATETC", IID_IEnumFORMATETC, E_NOINTERFACE},
        {"IDropSource", IID_IDropSource, E_NOINTERFACE},
        {"IDropTarget", IID_IDropTarget, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer starts non-null, so the check below shows that a refusal really clears it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(data_->QueryInterface(c.iid, &out), c.result);
        if (c.result == S_OK) {
            // Both supported interfaces are the same pointer. Success adds a reference, making
            // two, and it is given back so that the next case starts from one again.
            EXPECT_EQ(out, static_cast<void*>(data_));
            EXPECT_EQ(Refs(data_), 2u);
            data_->Release();
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(Refs(data_), 1u);
        }
    }
}

TEST_F(DataObjectTest, EnumFormatEtcOnlyForGetting) {
    IEnumFORMATETC* e = reinterpret_cast<IEnumFORMATETC*>(1);
    EXPECT_EQ(data_->EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(data_->EnumFormatEtc(DATADIR_GET, nullptr), E_INVALIDARG);
    // An enumerator left over from either refused call would hold a reference on the data object
    // and make this 2.
    EXPECT_EQ(Refs(data_), 1u);
}

TEST_F(DataObjectTest, EnumeratorDeliversTheOfferedFormatsThenStops) {
    Offer({CF_HDROP, CF_TEXT});
    IEnumFORMATETC* e = Enumerator();
    // LastEnumerator points to the one that EnumFormatEtc made last; the clone test shows that
    // cloning does not change it.
    EXPECT_EQ(reinterpret_cast<void*>(e), static_cast<void*>(LastEnumerator));
    FORMATETC got[3];
    std::memset(got, 0xEE, sizeof got);
    ULONG fetched = 9;
    // Three are asked for and two exist. S_FALSE says that there were fewer, but those two are
    // still delivered and counted.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    const CLIPFORMAT expected[2] = {CF_HDROP, CF_TEXT};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].cfFormat, expected[i]);
        EXPECT_EQ(got[i].ptd, nullptr);
        EXPECT_EQ(got[i].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
        EXPECT_EQ(got[i].lindex, -1);
        EXPECT_EQ(got[i].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    }
    EXPECT_EQ(got[2].tymed, 0xEEEEEEEEu) << "nothing written past the fetched records";
    e->Release();
}

TEST_F(DataObjectTest, EnumeratorPositionsAndFetchedCounts) {
    // One offered format. Each step is one call on the same enumerator.
    IEnumFORMATETC* e = Enumerator();
    FORMATETC got;
    ULONG fetched = 9;
    // The steps share one position, so their order matters. Next(1) into nothing fails without
    // moving, which is why the later Skip(1) still succeeds. A Skip beyond the end leaves the
    // position at the end, even for the largest count, so the Next after it finds nothing.
    struct Step {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT result;
        ULONG fetched;  // 99: not reported
    } steps[] = {
        {"Next(0)", [&] { return e->Next(0, &got, &fetched); }, S_OK, 0},
        {"Next(1)", [&] { return e->Next(1, &got, &fetched); }, S_OK, 1},
        {"Next(1) at the end", [&] { return e->Next(1, &got, &fetched); }, S_FALSE, 0},
        {"Reset", [&] { return e->Reset(); }, S_OK, 99},
        {"Next(1) without a fetched count", [&] { return e->Next(1, &got, nullptr); }, S_OK, 99},
        {"Reset", [&] { return e->Reset(); }, S_OK, 99},
        {"Next(1) into nothing", [&] { return e->Next(1, nullptr, &fetched); }, S_FALSE, 0},
        {"Next(2) into nothing", [&] { return e->Next(2, nullptr, &fetched); }, E_POINTER, 0},
        {"Skip(0)", [&] { return e->Skip(0); }, S_OK, 99},
        {"Skip(1)", [&] { return e->Skip(1); }, S_OK, 99},
        {"Skip(1) past the end", [&] { return e->Skip(1); }, S_FALSE, 99},
        {"Next(1) after skipping all", [&] { return e->Next(1, &got, &fetched); }, S_FALSE, 0},
        {"Reset", [&] { return e->Reset(); }, S_OK, 99},
        {"Skip(huge) does not wrap round", [&] { return e->Skip(0xFFFFFFFFu); }, S_FALSE, 99},
        {"Next(1) still at the end", [&] { return e->Next(1, &got, &fetched); }, S_FALSE, 0},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.call);
        // Set anew before each call: 99 afterwards means that the call did not touch the count,
        // and 0 that it wrote it.
        fetched = 99;
        EXPECT_EQ(s.run(), s.result);
        EXPECT_EQ(fetched, s.fetched);
    }
    e->Release();
}

TEST_F(DataObjectTest, CloneStartsWhereItsOriginalStands) {
    IEnumFORMATETC* e = Enumerator();
    // One clone is made at the start and one after the only format was fetched. From then on each
    // has a position of its own, so moved is at its end while fresh still delivers.
    IEnumFORMATETC* fresh = nullptr;
    ASSERT_EQ(e->Clone(&fresh), S_OK);
    FORMATETC got;
    ASSERT_EQ(e->Next(1, &got, nullptr), S_OK);
    IEnumFORMATETC* moved = nullptr;
    ASSERT_EQ(e->Clone(&moved), S_OK);
    EXPECT_EQ(reinterpret_cast<void*>(e), static_cast<void*>(LastEnumerator)) << "a clone is not the last made";

    ULONG fetched = 9;
    EXPECT_EQ(moved->Next(1, &got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(fresh->Next(1, &got, &fetched), S_OK) << "the first clone was made at the start";
    EXPECT_EQ(got.cfFormat, CLIPFORMAT(CF_HDROP));
    ASSERT_EQ(moved->Reset(), S_OK);
    EXPECT_EQ(moved->Next(1, &got, &fetched), S_OK) << "a clone has the formats of its own";
    // Each of the three has one reference of its own, so one Release ends it. One left over would
    // keep a reference on the data object and fail in TearDown.
    for (IEnumFORMATETC* x : {e, fresh, moved}) EXPECT_EQ(x->Release(), 0u);
}

TEST_F(DataObjectTest, EveryReferenceOnAnEnumeratorHoldsOneOnItsDataObject) {
    // The count of the data object is the test's own reference plus those on all its enumerators
    // together.
    EXPECT_EQ(Refs(data_), 1u);
    IEnumFORMATETC* e = Enumerator();
    EXPECT_EQ(Refs(data_), 2u);
    EXPECT_EQ(e->AddRef(), 2u);
    EXPECT_EQ(Refs(data_), 3u);
    IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // The clone comes with a first reference of its own, so the data object goes from 3 to 4 while
    // e stays at 2.
    EXPECT_EQ(Refs(data_), 4u);
    void* asUnknown = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, &asUnknown), S_OK);
    EXPECT_EQ(asUnknown, static_cast<void*>(e));
    // One held by the test, three on e and one on the clone.
    EXPECT_EQ(Refs(data_), 5u);
    void* asData = reinterpret_cast<void*>(1);
    // A refused query adds no reference, so the counts below go down from 5.
    EXPECT_EQ(e->QueryInterface(IID_IDataObject, &asData), E_NOINTERFACE);
    EXPECT_EQ(asData, nullptr);

    EXPECT_EQ(e->Release(), 2u);
    EXPECT_EQ(Refs(data_), 4u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(Refs(data_), 3u);

    // The holder of the data object lets go first: the enumerators keep it alive.
    EXPECT_EQ(data_->Release(), 2u);
    // The test's reference is gone, so TearDown must find nothing to release. The two that remain
    // are held through e.
    data_ = nullptr;
    FORMATETC got;
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(1, &got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(e->Release(), 1u);
    // The last reference on e takes the last one on the data object with it.
    EXPECT_EQ(e->Release(), 0u);
}

// ---- The drop source --------------------------------------------------------------

namespace {

// Sets whether the right button is down as this thread's key state says.
void RightButtonDown(bool down) {
    // The present state is read first so that the other keys keep theirs. 0x80 is the bit that
    // marks a key as down, and the change affects this thread only.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_RBUTTON] = down ? 0x80 : 0;
    keys[VK_LBUTTON] = 0;
    SetKeyboardState(keys);
}

}  // namespace

TEST(DropSource, QueryContinueDragFollowsTheTrackedButtonAndEscape) {
    // The button to follow is settled when the source is made: the right one if it is down at that
    // moment, otherwise the left. The drop comes once that button is missing from keys, whatever
    // the other one does: with the right followed, MK_RBUTTON alone goes on and MK_LBUTTON alone
    // drops. Escape comes before both and cancels.
    struct Case {
        const char* what;
        bool rightDownAtStart;
        BOOL escape;
        DWORD keys;
        HRESULT result;
    } cases[] = {
        {"left held", false, FALSE, MK_LBUTTON, S_OK},
        {"left held with keys and the other button", false, FALSE,
         MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_MBUTTON, S_OK},
        {"left released", false, FALSE, 0, DRAGDROP_S_DROP},
        {"left released, right held", false, FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
        {"Escape wins over the held button", false, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {"Escape after the release", false, TRUE, 0, DRAGDROP_S_CANCEL},
        {"both down at the start track the right: left released", true, FALSE, MK_RBUTTON, S_OK},
        {"right held with the left", true, FALSE, MK_LBUTTON | MK_RBUTTON, S_OK},
        {"right released, left held", true, FALSE, MK_LBUTTON, DRAGDROP_S_DROP},
        {"Escape while the right is held", true, TRUE, MK_RBUTTON, DRAGDROP_S_CANCEL},
    };
    MessageWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RightButtonDown(c.rightDownAtStart);
        IDropSource* source = reinterpret_cast<IDropSource*>(OLE_IDropSource_Create(window.Handle(), kNotify));
        // The state is put back before the query, so the source can only go by what it noted when
        // it was made and by the keys it is given.
        RightButtonDown(false);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(source), static_cast<void*>(LastDropSource));
        // Only messages caused by the query below are to be counted.
        window.Messages.clear();
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.result);
        if (c.result == S_OK) {
            EXPECT_TRUE(window.Messages.empty()) << "the drag goes on: nothing to tell";
        } else {
            ASSERT_EQ(window.Messages.size(), 1u) << "told once that the drag has ended";
            EXPECT_EQ(window.Messages[0].msg, kNotify);
            // The window gets the same result as the caller, so it can tell a drop from a cancel.
            EXPECT_EQ(window.Messages[0].wParam, static_cast<WPARAM>(c.result));
            EXPECT_EQ(window.Messages[0].lParam, 0);
        }
        EXPECT_EQ(source->Release(), 0u);
    }
}

TEST(DropSource, StandardCursorsAndItsOwnInterfaceOnly) {
    MessageWindow window;
    IDropSource* source = reinterpret_cast<IDropSource*>(OLE_IDropSource_Create(window.Handle(), kNotify));
    // The answer does not depend on the effect, not even on a combination with the scroll bit: the
    // system's own cursors are used.
    for (DWORD effect : {DWORD(DROPEFFECT_NONE), DWORD(DROPEFFECT_COPY), DWORD(DROPEFFECT_MOVE), DWORD(DROPEFFECT_LINK),
                         DWORD(DROPEFFECT_SCROLL | DROPEFFECT_COPY)})
        EXPECT_EQ(source->GiveFeedback(effect), DRAGDROP_S_USEDEFAULTCURSORS) << effect;
    void* out = nullptr;
    EXPECT_EQ(source->QueryInterface(IID_IDropSource, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(source));
    // The successful query added a second reference, which is given back at once.
    EXPECT_EQ(Refs(source), 2u);
    source->Release();
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(source->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The refused query took no reference, so this Release is the last.
    EXPECT_EQ(source->Release(), 0u);
}
