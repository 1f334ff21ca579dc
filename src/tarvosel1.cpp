#include "tarvosel1.h"

#include <algorithm>

#include "../lib/forms/Application.h"
#include "../lib/forms/Fit.h"
#include "../lib/rtl/AnsiText.h"
#include "../lib/rtl/SysUtils.h"
#include "FileGroups.h"
#include "FormFont.h"
#include "FullScreen.h"
#include "TreeWalk.h"
#include "oledrag.h"
#include "tarvosel2.h"
#include "tarvosel3.h"

using forms::Application;
using forms::TAlign;

TFrmNorva* FrmNorva = nullptr;
TStringList* FileList = nullptr;
TStringList* DirList = nullptr;
std::string TargetDir;
std::string IniFileName;
std::string DragFileName;
int MouseMoveCount = 0;
int PictureWidth = 0;
int PictureHeight = 0;

namespace {

// The file list's text is a pixel taller than the window's.
forms::TFont ListFont() {
    forms::TFont font = kFormFont;
    font.Height = -13;
    return font;
}

}  // namespace

TFrmNorva::TFrmNorva(TComponent* Owner) : TForm(Owner, L"TFrmNorva") {
    // The form as designed.
    SetCaption("tarvosel");
    SetFont(kFormFont);

    MainMenu1 = new forms::TMainMenu(this);
    File1 = new forms::TMenuItem(this, L"&File");
    Targetdir1 = new forms::TMenuItem(this, L"&Target dir");
    N1 = new forms::TMenuItem(this, L"-");
    Quit1 = new forms::TMenuItem(this, L"&Quit");
    Setting1 = new forms::TMenuItem(this, L"&Setting");
    mnStrech = new forms::TMenuItem(this, L"画像を収める");
    mnStrech->SetChecked(true);
    mnStrech->SetShortCut(forms::scCtrl | 'S');
    for (forms::TMenuItem* item : {Targetdir1, Setting1, mnStrech, N1, Quit1}) File1->Add(item);
    MainMenu1->Add(File1);
    SetMenu(MainMenu1);
    SetBounds(157, 103, 533, 390);

    ListBox1 = new forms::TListBox(this, this);
    ListBox1->SetFont(ListFont());
    ListBox1->SetItemHeight(13);
    ListBox1->SetWidth(121);
    Panel1 = new forms::TPanel(this, this);
    // Fitted, or no larger than the panel, the picture leaves the box without
    // scroll bars: the panel's whole client area is what it is fitted into.
    ScrollBox1 = new forms::TScrollBox(this, Panel1);
    ScrollBox1->SetAlign(TAlign::alClient);
    Image1 = new forms::TImage(this, ScrollBox1);
    Image1->SetBounds(0, 0, 105, 105);
    Image1->AutoSize = true;
    Image1->Stretch = true;
    StatusBar1 = new forms::TStatusBar(this, this, {100, 50});
    StatusBar1->SetHeight(17);
    StatusBar1->SetAlign(TAlign::alBottom);
    ListBox1->SetAlign(TAlign::alLeft);
    Panel1->SetAlign(TAlign::alClient);
    ScaleDesign();

    ListBox1->OnClick = [this](TObject* s) { ListBox1Click(s); };
    ListBox1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { ListBox1MouseMove(s, sh, x, y); };
    Image1->OnMouseMove = ListBox1->OnMouseMove;
    Image1->OnDblClick = [this](TObject*) { EnterFullScreen(); };
    ListBox1->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key != VK_F11) return;
        key = 0;
        EnterFullScreen();
    };
    Panel1->OnResize = [this](TObject* s) { Panel1Resize(s); };
    ScrollBox1->OnMouseWheel = [this](TObject*, TShiftState, int notches) { StepEntry(-notches); };
    Targetdir1->OnClick = [this](TObject* s) { Targetdir1Click(s); };
    Setting1->OnClick = [this](TObject* s) { Setting1Click(s); };
    mnStrech->OnClick = [this](TObject* s) { mnStrechClick(s); };
    Quit1->OnClick = [this](TObject* s) { Quit1Click(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

    // Start-up.
    IniFileName = rtl::ExtractFilePath(Application->ExeName()) + "norvadel.ini";
    LoadSettings();
    Spi.LoadPlugins(Settings->Values("SusiePath").c_str());
    readAhead_ = std::make_unique<TReadAhead>(Spi);
    mnStrech->SetChecked(Settings->Values("Stretch") == "1");
    FileList = &fileList_;
    DirList = &dirList_;
    MouseMoveCount = 0;
    if (rtl::ParamCount() >= 1) {
        std::string dir = rtl::ParamStr(1);
        if (rtl::FileExists(dir)) dir = rtl::ExtractFileDir(dir);
        if (dir.empty()) dir = rtl::GetCurrentDir();  // a bare file name: its directory is the current one
        OpenDir(dir);
        Tag = 1;
    }
}

TFrmNorva::~TFrmNorva() {
    if (FileList == &fileList_) FileList = nullptr;
    if (DirList == &dirList_) DirList = nullptr;
}

void TFrmNorva::Quit1Click(TObject*) { Close(); }

void TFrmNorva::FormClose(TObject*, TCloseAction&) {
    DropPendingShow();  // waits for nothing: a plug-in's call may never return
    SaveSettings();
}

// ---- Settings ----------------------------------------------------------------

namespace {

// The settings take a few hundred bytes. A file far longer is damaged, and
// read whole it could take the memory that saving them at the close needs.
constexpr size_t kMostSettingsBytes = 16 * 1024 * 1024;

}  // namespace

void TFrmNorva::LoadSettings() {
    if (!rtl::FileExists(IniFileName)) {
        Settings->SetValues("DefaultDir", "c:\\");
        Settings->SetValues("SusiePath", rtl::ExtractFilePath(Application->ExeName()));
        Settings->SetValues("FileMask", "jpg,gif,png,bmp");
        Settings->SetValues("Stretch", "1");
        return;
    }
    try {
        Settings->LoadFromFile(IniFileName, kMostSettingsBytes);
        SetWidth(rtl::StrToInt(Settings->Values("Width")));
        SetHeight(rtl::StrToInt(Settings->Values("Height")));
        SetLeft(rtl::StrToInt(Settings->Values("Left")));
        SetTop(rtl::StrToInt(Settings->Values("Top")));
    } catch (const std::exception&) {
        Application->MessageBox(L"iniｴﾗｰ", L"ｴﾗｰ", MB_ICONERROR | MB_OK);
    }
}

void TFrmNorva::SaveSettings() {
    // The lines are changed and saved as a copy, which becomes the settings
    // once it is in the file: a save that fails leaves both as they were.
    TStringList saved;
    saved.Reserve(Settings->Lines().size() + 5);
    for (const std::string& line : Settings->Lines()) saved.Add(line);
    saved.SetValues("Width", rtl::IntToStr(Width()));
    saved.SetValues("Height", rtl::IntToStr(Height()));
    saved.SetValues("Left", rtl::IntToStr(Left()));
    saved.SetValues("Top", rtl::IntToStr(Top()));
    saved.SetValues("Stretch", mnStrech->Checked() ? "1" : "0");
    saved.Sort();
    saved.SaveToFile(IniFileName);
    *Settings = std::move(saved);
}

// ---- Directory scan and file list ----------------------------------------------

bool EndsWithText(const std::string& text, const std::string& suffix) {
    if (suffix.empty() || suffix.size() > text.size()) return false;
    const std::string t = rtl::AnsiLowerCase(text);
    const std::string s = rtl::AnsiLowerCase(suffix);
    return t.compare(t.size() - s.size(), s.size(), s) == 0;
}

void TFrmNorva::SetExtList(const std::string& text, char separator) {
    auto mask = std::make_shared<const TExtensionMask>(text, separator);
    ExtList->Clear();
    for (const std::string& ext : mask->Extensions()) ExtList->Add(ext);
    mask_ = std::move(mask);
}

bool TFrmNorva::IsTargetFile(const std::string& path) { return mask_->Matches(path); }

void TFrmNorva::ScanDir(const std::string& directory) {
    TreeWalkCalls calls;
    calls.mask = mask_;
    calls.file = [](std::string path) { FileList->Add(std::move(path)); };
    calls.directory = [](std::string path) { DirList->Add(std::move(path)); };
    WalkTree(directory, calls);
}

void TFrmNorva::OpenDir(const std::string& directory) {
    DropPendingShow();
    readAhead_->Drop();
    // The list is hidden while it fills, which widens the panel for a while:
    // a reduced picture is not decoded again for that.
    struct Opening {
        bool& flag;
        ~Opening() { flag = false; }
    } opening{opening_ = true};
    ListBox1->SetVisible(false);
    FileList->Clear();
    ListBox1->Items().Clear();
    ShownIndex = -1;
    DirList->Clear();
    // The sort keys are made while the walk runs, on another thread.
    FileList->KeyInBackground();
    DirList->KeyInBackground();
    DirList->Add(directory);
    TargetDir = directory + "\\";
    SetCaption(TargetDir);
    SetExtList(Settings->Values("FileMask"), ',');
    ScanDir(TargetDir);
    FileList->Sort();
    DirList->Sort();
    // Every file moves into the list (each path begins with the target), which leaves FileList empty.
    ListBox1->Items().Assign(GroupByDirectory(FileList->TakeLines(), DirList->Lines(), TargetDir.size()));
    FileList->Clear();
    ListBox1->SetVisible(true);
}

// ---- Picture display ----------------------------------------------------------

namespace {

// The size that the recorded picture is shown at: scaled down into the panel
// with its proportions kept while the fit option is on and the picture is
// larger, else its natural size.
SIZE ShownSize(const TFrmNorva& w) {
    if (!w.mnStrech->Checked()) return SIZE{PictureWidth, PictureHeight};
    return forms::FitInto(PictureWidth, PictureHeight, w.Panel1->Width(), w.Panel1->Height());
}

// Gives Image1 the size that the recorded picture is shown at. True when it is scaled.
bool SizeToFit(TFrmNorva& w) {
    if (PictureWidth == 0 && PictureHeight == 0) return false;  // no picture yet
    const SIZE shown = ShownSize(w);
    const bool scaled = shown.cx != PictureWidth || shown.cy != PictureHeight;
    // Both sides at once: one side after the other, the box would lay out its
    // scroll bars for a size the picture is never shown at.
    w.Image1->SetBounds(w.Image1->Left(), w.Image1->Top(), shown.cx, shown.cy);
    return scaled;
}

// Gives image the picture without its taking the picture's size.
void SetPictureKeepingSize(forms::TImage& image, const forms::TBitmap* picture) {
    struct AutoSized {
        forms::TImage& image;
        const bool autoSize;
        ~AutoSized() { image.AutoSize = autoSize; }
    } autoSized{image, image.AutoSize};
    image.AutoSize = false;
    image.Picture()->SetGraphic(picture);
}

// The picture shown, the size it is shown at and its recorded size, put back
// when a click fails after it began to show another: putting them back
// allocates nothing, so it cannot fail in turn. The status text changes last,
// only once the rest has gone through.
class ShownPicture {
public:
    explicit ShownPicture(TFrmNorva& w)
        : w_(w),
          bitmap_(w.Image1->Picture()->Bitmap()),
          width_(w.Image1->Width()),
          height_(w.Image1->Height()),
          pictureWidth_(PictureWidth),
          pictureHeight_(PictureHeight) {}
    ~ShownPicture() {
        if (kept_) return;
        SetPictureKeepingSize(*w_.Image1, &bitmap_);
        w_.Image1->SetBounds(w_.Image1->Left(), w_.Image1->Top(), width_, height_);
        PictureWidth = pictureWidth_;
        PictureHeight = pictureHeight_;
    }
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;
    // The new picture stays.
    void Keep() { kept_ = true; }

private:
    TFrmNorva& w_;
    const forms::TBitmap bitmap_;  // shares the pixels shown
    const int width_, height_;
    const int pictureWidth_, pictureHeight_;
    bool kept_ = false;
};

}  // namespace

void TFrmNorva::ListBox1Click(TObject*) {
    const int i = ListBox1->ItemIndex();
    if (i == -1) return;
    const std::string path = TargetDir + ListBox1->Items().Strings(i);
    // The entry being decoded already: that decode goes on, to be shown.
    if (pending_.show && pending_.index == i && pending_.path == path) return;
    // Known before the show is asked for: from there on nothing may throw,
    // or the click's box would come with its picture shown all the same.
    const bool bitmapFile = EndsWithText(path, ".bmp");
    // Read ahead, the picture shows at once; else the decode thread is asked
    // for it and the window goes on answering until it is delivered.
    const SIZE area = FitArea();
    TSpiPicture ahead;
    const bool taken = readAhead_->Take(path, area.cx, area.cy, ahead);
    if (!taken && AskPicture(path, area, i)) {
        // A bitmap file needs no plug-in that may hang: it is shown as the
        // click is handled, or its error box comes with the click; only a
        // read that takes long is left to come.
        if (bitmapFile) FinishPendingShow();
        return;
    }
    DropPendingShow();
    if (ShowPicture(path, taken ? &ahead : nullptr)) ShownIndex = i;
}

SIZE TFrmNorva::FitArea() const {
    const bool fit = mnStrech->Checked() || FullScreenShown();
    return fit ? DecodeArea() : SIZE{0, 0};
}

bool TFrmNorva::ShowPicture(const std::string& path, TSpiPicture* ahead) {
    const bool bitmapFile = EndsWithText(path, ".bmp");
    // Read in full before anything shown changes: a bitmap file that cannot be
    // read (or held) throws to the standard error box, a file that no plug-in
    // reads (or that cannot be held) changes nothing. Either way the picture,
    // its recorded size and the status text all stay.
    // A bitmap file read ahead is the host's picture, as any other read ahead.
    const bool bitmapRead = bitmapFile && !ahead;
    forms::TBitmap read;
    const forms::TBitmap* picture = &read;
    if (bitmapRead) {
        read.LoadFromFile(path);
    } else {
        // Fitted, the picture is asked for at about the size it is shown;
        // read ahead, it is there already.
        const SIZE area = FitArea();
        TSpiPicture taken;
        if (ahead || readAhead_->Take(path, area.cx, area.cy, taken)) {
            Spi.Adopt(path.c_str(), std::move(ahead ? *ahead : taken));
        } else if (!(Spi.SetFile(path.c_str()) && Spi.Decode(area.cx, area.cy))) {
            // Decoded here only without a thread of calls: else AskPicture asks one.
            return false;
        }
        picture = Spi.Bitmap;
    }
    Present(path, *picture, bitmapRead);
    return true;
}

void TFrmNorva::Present(const std::string& path, const forms::TBitmap& picture, bool bitmapFile) {
    const bool reduced = !bitmapFile && Spi.Reduced();
    std::string reducedPath = reduced ? path : std::string();

    ShownPicture before(*this);
    // Sized once, to the size it is shown at: sized to a large picture's own
    // first, the box would bring its scroll bars and take them away again,
    // which costs the window more than the rest of the show.
    SetPictureKeepingSize(*Image1, &picture);
    // The picture's own size: a window may not take every size a picture
    // has, and a reduced picture's is the one its plug-in reported.
    PictureWidth = reduced ? Spi.PictureWidth : Image1->Picture()->Width();
    PictureHeight = reduced ? Spi.PictureHeight : Image1->Picture()->Height();
    if (PictureWidth == 0 && PictureHeight == 0) Image1->SetBounds(Image1->Left(), Image1->Top(), 0, 0);
    const bool scaled = SizeToFit(*this);
    // What the paint needs is made here, where a failure can still put the
    // picture before back and say so; the paint itself then only copies.
    Image1->PrepareToPaint();
    StatusBar1->SetPanelText(0, rtl::IntToStr(PictureWidth) + "x" + rtl::IntToStr(PictureHeight));
    before.Keep();
    ScrollBox1->ScrollTo(0, 0);
    reducedPath_.swap(reducedPath);
    SayTooLarge(false);
    if (bitmapFile) Spi.FreeBitmap();  // the host's last picture is no longer shown: its pixels can go
    if (scaled) Image1->Refresh();
    ReadNeighbours();
}

bool TFrmNorva::AskPicture(const std::string& path, SIZE area, int index, bool again) {
    if (!readAhead_->Threaded()) return false;
    std::string asked = path;  // copied before anything changes
    pending_.show = readAhead_->Show(path, area.cx, area.cy, Handle(), WM_PICTUREREADY);
    pending_.path.swap(asked);
    pending_.index = index;
    pending_.again = again;
    pending_.overdue = false;
    SetPropW(Handle(), kShowPendingProperty, reinterpret_cast<HANDLE>(1));
    return true;
}

void TFrmNorva::PictureDelivered(unsigned show) {
    bool decoded = false;
    TSpiPicture picture;
    std::exception_ptr error;
    // An outdated show, or one shown already, is dropped.
    if (show != pending_.show || !readAhead_->Collect(show, decoded, picture, error)) return;
    PendingShow asked;
    std::swap(asked, pending_);
    RemovePropW(Handle(), kShowPendingProperty);
    // A bitmap file that cannot be read (or held) throws to the standard
    // error box, as it would have read here; nothing shown changes.
    if (error) std::rethrow_exception(error);
    // A picture that failed to decode changes nothing shown, as a click's
    // would; one that cannot be had larger is said to be too large.
    if (!decoded) {
        if (asked.again && !mnStrech->Checked()) SayTooLarge(true);
        return;
    }
    if (!picture.plugin) {  // a bitmap file, read by the host itself
        Present(asked.path, *picture.bitmap, true);
    } else {
        Spi.Adopt(asked.path.c_str(), std::move(picture));
        Present(asked.path, *Spi.Bitmap, false);
    }
    ShownIndex = asked.index;
    if (FullScreen1 && FullScreen1->Visible()) FullScreen1->SetPicture(&Image1->Picture()->Bitmap());
}

namespace {

// What the window waits at most for a picture it is to act on: a decode
// that takes longer may hang in its plug-in, and is shown when it comes.
constexpr DWORD kPendingShowMs = 2000;

}  // namespace

void TFrmNorva::FinishPendingShow() {
    if (!pending_.show || pending_.overdue) return;
    if (!readAhead_->WaitForShow(kPendingShowMs)) {
        pending_.overdue = true;
        return;
    }
    PictureDelivered(pending_.show);
}

bool TFrmNorva::ShowAgain(const std::string& path) {
    const SIZE area = FitArea();
    TSpiPicture taken;
    if (readAhead_->Take(path, area.cx, area.cy, taken)) return ShowPicture(path, &taken);
    if (!AskPicture(path, area, ShownIndex, true)) return ShowPicture(path);
    // Shown, or said to be too large, once it is decoded.
    FinishPendingShow();
    return true;
}

void TFrmNorva::DropPendingShow() {
    if (!pending_.show) return;
    readAhead_->CancelShow();
    pending_ = PendingShow{};
    RemovePropW(Handle(), kShowPendingProperty);
}

void TFrmNorva::ReadNeighbours() {
    const int i = ListBox1->ItemIndex();
    if (i < 0 || !mnStrech->Checked() || PictureWidth <= 0 || PictureHeight <= 0) return;
    // The cache holds no more than the bitmap of the picture shown, whole.
    const size_t budget = static_cast<size_t>(PictureWidth) * static_cast<size_t>(PictureHeight) * 4;
    try {
        std::vector<std::string> paths;
        for (const int j : {i + 1, i - 1}) {
            if (j < 0 || j >= ListBox1->Items().Count()) continue;
            paths.push_back(TargetDir + ListBox1->Items().Strings(j));
        }
        const SIZE area = DecodeArea();
        readAhead_->Prepare(std::move(paths), area.cx, area.cy, budget);
    } catch (const std::exception&) {
        // No memory to ask with: nothing is read ahead, nothing shown changes.
    }
}

namespace {

// Said in the status bar's second panel when the picture cannot be decoded at
// the size it would be shown at.
constexpr wchar_t kTooLarge[] = L"大きすぎて表示できません";

}  // namespace

void TFrmNorva::FitPicture() {
    FinishPendingShow();
    // A reduced picture due larger than it was decoded is decoded again, for
    // the new size or whole, and sized only then: sized first, the box would
    // lay out its scroll bars for the reduced one at a size it never has.
    const SIZE due = ShownSize(*this);
    if (!reducedPath_.empty() && !opening_ &&
        (due.cx > Image1->Picture()->Width() || due.cy > Image1->Picture()->Height())) {
        const std::string path = reducedPath_;
        if (ShowAgain(path)) return;
        // It cannot be had larger: the picture stays as it was shown, and the
        // user is told why it is not shown at its own size.
        if (!mnStrech->Checked()) SayTooLarge(true);
        return;
    }
    const bool scaled = SizeToFit(*this);
    if (mnStrech->Checked()) SayTooLarge(false);
    if (scaled) Image1->Refresh();
}

void TFrmNorva::StepEntry(int by) {
    const int count = ListBox1->Items().Count();
    if (count == 0 || by == 0) return;
    const int from = ListBox1->ItemIndex();
    const int to = from < 0 ? 0 : std::clamp(from + by, 0, count - 1);
    if (to == from) return;
    ListBox1->SetItemIndex(to);
    ListBox1Click(ListBox1);
}

SIZE TFrmNorva::DecodeArea() const {
    if (FullScreenShown()) return SIZE{FullScreen1->ClientWidth(), FullScreen1->ClientHeight()};
    return SIZE{Panel1->Width(), Panel1->Height()};
}

void TFrmNorva::DecodeForArea() {
    FinishPendingShow();
    if (reducedPath_.empty()) return;
    const SIZE area = DecodeArea();
    const SIZE needed = forms::FitInto(PictureWidth, PictureHeight, area.cx, area.cy);
    if (needed.cx <= Image1->Picture()->Width() && needed.cy <= Image1->Picture()->Height()) return;
    const std::string path = reducedPath_;
    ShowAgain(path);
}

// ---- Full screen ---------------------------------------------------------------

void TFrmNorva::EnterFullScreen() {
    if (!FullScreen1) {
        auto* f = new forms::TFullScreen(this);
        f->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
            const FullScreenKey does = FullScreenKeyOf(key, ListBox1->Items().Count());
            if (!does.handled) return;
            key = 0;
            if (does.leaves)
                LeaveFullScreen();
            else
                StepFullScreen(does.step);
        };
        f->OnMouseWheel = [this](TObject*, TShiftState, int notches) { StepFullScreen(-notches); };
        f->OnDblClick = [this](TObject*) { LeaveFullScreen(); };
        f->OnClose = [this](TObject*, TCloseAction& action) {
            action = forms::TCloseAction::caNone;
            LeaveFullScreen();
        };
        FullScreen1 = f;
    }
    if (FullScreen1->Visible()) return;
    // The press that went before is over: its moves count towards no drag.
    MouseMoveCount = 0;
    const RECT area = forms::MonitorRectOf(Handle());
    FullScreen1->SetBounds(area.left, area.top, area.right - area.left, area.bottom - area.top);
    FullScreen1->Show();
    // A picture decoded at about the panel's size is decoded for the monitor.
    DecodeForArea();
    FullScreen1->SetPicture(&Image1->Picture()->Bitmap());
}

void TFrmNorva::LeaveFullScreen() {
    if (!FullScreenShown()) return;
    MouseMoveCount = 0;
    // The list comes back on the picture last stepped to, shown first when it is still being decoded.
    FinishPendingShow();
    if (ShownIndex >= 0 && ShownIndex < ListBox1->Items().Count()) ListBox1->SetItemIndex(ShownIndex);
    FullScreen1->Hide();
    // Hidden, it holds no pixels: the window's next picture lets its own go.
    FullScreen1->SetPicture(nullptr);
    if (Visible()) SetForegroundWindow(Handle());
}

// After a picture that fails, the view still shows the last one that did not.
// A picture still being decoded is shown there once it is delivered.
void TFrmNorva::StepFullScreen(int by) {
    StepEntry(by);
    if (!ShowPending()) FullScreen1->SetPicture(&Image1->Picture()->Bitmap());
}

void TFrmNorva::SayTooLarge(bool tooLarge) {
    if (tooLarge == saidTooLarge_) return;
    StatusBar1->SetPanelText(1, tooLarge ? rtl::ToAnsi(kTooLarge) : std::string());
    saidTooLarge_ = tooLarge;
}

void TFrmNorva::Panel1Resize(TObject*) { FitPicture(); }

void TFrmNorva::mnStrechClick(TObject*) {
    // The option acts on the picture the user last asked for: one still
    // being decoded is waited for and shown first.
    FinishPendingShow();
    readAhead_->Drop();  // read ahead for the other option
    mnStrech->SetChecked(!mnStrech->Checked());
    FitPicture();
}

// ---- Dragging the file out ----------------------------------------------------

// Moves over the list and the picture count together; the 8th in a row with
// the left or right button held starts the drag. A move without either button
// starts the count again, so one long press gives one drag only.
void TFrmNorva::ListBox1MouseMove(TObject*, TShiftState Shift, int, int) {
    if (ListBox1->ItemIndex() < 0) return;
    if ((Shift & (forms::ssLeft | forms::ssRight)) == 0) {
        MouseMoveCount = 0;
        return;
    }
    if (++MouseMoveCount != 8) return;
    DragFileName = TargetDir + ListBox1->Items().Strings(ListBox1->ItemIndex());
    SetCaption(DragFileName);
    StartFileDrag();
}

void TFrmNorva::StartFileDrag() {
    // Copy, move and link are all offered; whatever the target does with the
    // file is its own business, so the result is not looked at.
    const UINT formats[1] = {CF_HDROP};
    OLE_IDropSource_Start(Handle(), WM_DROPDATA, 0, formats, 1,
                          DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK | DROPEFFECT_SCROLL);
}

void TFrmNorva::WMDropData(forms::TMessage Message) {
    // Every request gets the whole path: a shortened one would name another
    // file, or none, and the target may move what it names.
    const char* names[1] = {DragFileName.c_str()};
    *reinterpret_cast<HGLOBAL*>(Message.LParam) = CreateDropFileMem(names, 1);
}

void TFrmNorva::Dispatch(forms::TMessage& Message) {
    if (Message.Msg == WM_DROPDATA) {
        WMDropData(Message);
        return;
    }
    if (Message.Msg == WM_PICTUREREADY) {
        PictureDelivered(static_cast<unsigned>(Message.WParam));
        return;
    }
    TForm::Dispatch(Message);
}

// ---- Dialogs ------------------------------------------------------------------

void TFrmNorva::Targetdir1Click(TObject*) {
    // The dialog keeps the text and the directory of its last use.
    FrmNorva2->ShowModal();
}

void TFrmNorva::Setting1Click(TObject*) {
    FrmNorva3->EdtDefaultDir->SetText(Settings->Values("DefaultDir"));
    FrmNorva3->EdtSusiePath->SetText(Settings->Values("SusiePath"));
    FrmNorva3->EdtFileMask->SetText(Settings->Values("FileMask"));
    if (FrmNorva3->ShowModal() != forms::mrOk) return;
    readAhead_->Drop();
    // Exactly as typed; an emptied field removes its key.
    Settings->SetValues("DefaultDir", FrmNorva3->EdtDefaultDir->Text());
    Settings->SetValues("SusiePath", FrmNorva3->EdtSusiePath->Text());
    Settings->SetValues("FileMask", FrmNorva3->EdtFileMask->Text());
}
