// The main window: the file list, the picture panel, the menu and the status
// bar; the settings file; the directory scan that fills the list.
#pragma once
#include <memory>
#include <string>

#include "../lib/forms/Form.h"
#include "../lib/forms/FullScreen.h"
#include "../lib/forms/Image.h"
#include "../lib/forms/ListBox.h"
#include "../lib/forms/Menu.h"
#include "../lib/forms/Panel.h"
#include "../lib/forms/ScrollBox.h"
#include "../lib/forms/StatusBar.h"
#include "../lib/rtl/Ole.h"
#include "../lib/rtl/StringList.h"
#include "ExtensionMask.h"
#include "ReadAhead.h"
#include "spi.h"

using forms::TCloseAction;
using forms::TComponent;
using forms::TObject;
using forms::TShiftState;
using rtl::TStringList;

class TFrmNorva : public forms::TForm {
public:
    forms::TListBox* ListBox1;
    forms::TPanel* Panel1;
    forms::TScrollBox* ScrollBox1;
    forms::TImage* Image1;
    forms::TMainMenu* MainMenu1;
    forms::TMenuItem* File1;
    forms::TMenuItem* Targetdir1;
    forms::TMenuItem* N1;
    forms::TMenuItem* Quit1;
    forms::TStatusBar* StatusBar1;
    forms::TMenuItem* Setting1;
    forms::TMenuItem* mnStrech;
    // The picture on the whole monitor; made when first asked for.
    forms::TFullScreen* FullScreen1 = nullptr;

    void ListBox1Click(TObject* Sender);
    void Targetdir1Click(TObject* Sender);
    void Quit1Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Setting1Click(TObject* Sender);
    void ListBox1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Panel1Resize(TObject* Sender);
    void mnStrechClick(TObject* Sender);

    explicit TFrmNorva(TComponent* Owner);
    ~TFrmNorva() override;

    // Drags DragFileName out as a one-file drop; returns when the drag is over.
    void StartFileDrag();
    // Answers a drop target's request for the data (lParam: where the block goes).
    void WMDropData(forms::TMessage Message);
    void Dispatch(forms::TMessage& Message) override;

    // Makes directory the target: walks it and lists its matching files.
    void OpenDir(const std::string& directory);
    // Walks directory (ending in "\") and below, adding to FileList and DirList.
    void ScanDir(const std::string& directory);
    // Makes the mask of text (ExtList: its extensions) that the next walk uses.
    void SetExtList(const std::string& text, char separator);
    bool IsTargetFile(const std::string& path);
    const TExtensionMask& Mask() const { return *mask_; }

    void LoadSettings();
    void SaveSettings();

    // Shows the recorded picture size, scaled down into the panel with its
    // proportions kept while the fit option is on and the picture is larger.
    void FitPicture();
    // The list entry whose picture is shown; -1 before the first.
    int ShownIndex = -1;

    // Whether a picture a click asked the decode thread for is still to be shown.
    bool ShowPending() const { return pending_.show != 0; }

    TSpiload Spi;
    // The window's own lists (below).
    TStringList* Settings = &settings_;
    TStringList* ExtList = &extList_;
    // The threads of the plug-in calls, and the pictures read ahead on them.
    TReadAhead& ReadAhead() { return *readAhead_; }

private:
    // Moves the list's selection by entries (kept within the list) and shows
    // the entry, as an arrow key in the list does.
    void StepEntry(int by);
    // The area pictures are decoded for: the panel, or the monitor while the
    // full-screen view shows them.
    SIZE DecodeArea() const;
    // Decodes the picture shown again when it was reduced for a smaller area
    // than the one it is now to fill.
    void DecodeForArea();

    // The picture shown alone on the monitor the window is on; the keys, the
    // wheel and double-clicks there step through the list and leave it.
    void EnterFullScreen();
    // Back to the window, its list on the entry whose picture was shown last.
    void LeaveFullScreen();
    bool FullScreenShown() const { return FullScreen1 && FullScreen1->Visible(); }
    // Steps through the list, the view showing what the window shows then.
    void StepFullScreen(int by);

    // Shows the picture of path, fitted while the option is on: false when it
    // cannot (nothing shown then changes). A bitmap file that cannot be read throws.
    // Read ahead, ahead is the picture to show (taken from what is read ahead).
    bool ShowPicture(const std::string& path, TSpiPicture* ahead = nullptr);
    // Shows picture, of path, read: what a show does once it has the pixels.
    void Present(const std::string& path, const forms::TBitmap& picture, bool bitmapFile);
    // The panel a picture is decoded for: none (the whole picture) unless it is fitted.
    SIZE FitArea() const;

    // A picture asked of the decode thread, shown when it is delivered: the
    // window meanwhile shows what it showed and answers as ever. Show 0: none.
    struct PendingShow {
        unsigned show = 0;
        std::string path;
        int index = -1;
        bool again = false;    // the picture shown, decoded for a larger area
        bool overdue = false;  // waited for in vain: it is shown when it comes
    };
    PendingShow pending_;
    // Asks the decode thread for path, the list's entry index; false without the thread.
    bool AskPicture(const std::string& path, SIZE area, int index, bool again = false);
    // Shows the reduced picture of path again, decoded for the area it is now
    // to fill: false when it cannot be had (nothing shown then changes).
    bool ShowAgain(const std::string& path);
    // The decode thread delivered show: shown when it is the one pending and decoded.
    void PictureDelivered(unsigned show);
    // Forgets the picture pending, its decode stopped.
    void DropPendingShow();
    // Shows that picture now, waiting for its decode: what acts on the
    // picture shown (the fit option, a resize, the full-screen view) acts on
    // the one the user last asked for.
    void FinishPendingShow();

    // The file whose picture is shown reduced (decoded at about the size it is
    // shown), or empty: shown larger, it is decoded again.
    std::string reducedPath_;
    // Whether the status bar says that the picture is too large to show at its own size.
    bool saidTooLarge_ = false;
    bool opening_ = false;  // OpenDir is at work
    void SayTooLarge(bool tooLarge);
    // Reads the entries beside the selected one ahead, at the size they will be shown at.
    void ReadNeighbours();
    // OLE for the window's thread, done before the drag can start and undone after the window goes.
    rtl::TOleInitialized ole_;
    TStringList settings_, extList_;
    // FileList and DirList while the window lives.
    TStringList fileList_, dirList_;
    // After Spi: goes first, its thread done with the plug-ins before they are released.
    std::unique_ptr<TReadAhead> readAhead_;
    // Shared with a walk, which may outlive the next SetExtList.
    std::shared_ptr<const TExtensionMask> mask_ = std::make_shared<const TExtensionMask>();
};

// Sent by the drag to the main window when a target asks for the data.
const UINT WM_DROPDATA = WM_USER + 100;
// Posted by the decode thread to the main window when the picture a click
// asked for is decoded (wParam: the show).
const UINT WM_PICTUREREADY = WM_USER + 101;
// The main window's property while a picture a click asked for is still being
// decoded: what watches the window from another process waits for it to go.
constexpr wchar_t kShowPendingProperty[] = L"norvadel.pending";

extern TFrmNorva* FrmNorva;
extern TStringList* FileList;
extern TStringList* DirList;
extern std::string TargetDir;
extern std::string IniFileName;
extern std::string DragFileName;
extern int MouseMoveCount;
extern int PictureWidth;
extern int PictureHeight;

// Whether text ends with suffix, letter case ignored; never for an empty suffix.
bool EndsWithText(const std::string& text, const std::string& suffix);
