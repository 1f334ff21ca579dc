#include "tarvosel2.h"

#include "../lib/forms/Application.h"
#include "../lib/rtl/Exceptions.h"
#include "FormFont.h"
#include "tarvosel1.h"

using forms::Application;

TFrmNorva2* FrmNorva2 = nullptr;

TFrmNorva2::TFrmNorva2(forms::TComponent* Owner) : TForm(Owner, L"TFrmNorva2", forms::TBorderStyle::bsDialog) {
    // The form as designed; the creation order is the tab order.
    SetCaption("Target dir");
    SetFont(kFormFont);
    SetBounds(205, 185, 0, 0);
    SetClientSize(131, 218);
    Edit1 = new forms::TEdit(this, this);
    Edit1->SetBounds(0, 0, 129, 20);
    Edit1->SetText("c:\\db");
    DirectoryListBox1 = new forms::TDirectoryListBox(this, this);
    DirectoryListBox1->SetBounds(0, 21, 129, 170);
    DirectoryListBox1->SetItemHeight(16);
    Button1 = new forms::TButton(this, this);
    Button1->SetBounds(28, 192, 75, 25);
    Button1->SetCaption("OK");
    ScaleDesign();

    Edit1->OnKeyDown = [this](forms::TObject* s, WORD& k, forms::TShiftState sh) { Edit1KeyDown(s, k, sh); };
    DirectoryListBox1->OnChange = [this](forms::TObject* s) { DirectoryListBox1Change(s); };
    Button1->OnClick = [this](forms::TObject* s) { Button1Click(s); };
    OnShow = [this](forms::TObject* s) { FormShow(s); };

    if (FrmNorva->Tag == 0) {
        Edit1->SetText(FrmNorva->Settings->Values("DefaultDir"));
        try {
            DirectoryListBox1->SetDirectory(Edit1->Text());
        } catch (const rtl::EInOutError& e) {
            // A default directory that has gone (a removed drive, a deleted
            // folder) must not stop every start: say so, and let the user choose
            // from the current directory.
            Application->ShowException(e);
        }
        ShowModal();
    }
}

TFrmNorva2::~TFrmNorva2() = default;

void TFrmNorva2::FormShow(forms::TObject*) { Button1->SetCaption("OK"); }

void TFrmNorva2::Edit1KeyDown(forms::TObject*, WORD& Key, forms::TShiftState) {
    if (Key == VK_RETURN) DirectoryListBox1->SetDirectory(Edit1->Text());
}

void TFrmNorva2::DirectoryListBox1Change(forms::TObject*) { Edit1->SetText(DirectoryListBox1->Directory()); }

void TFrmNorva2::Button1Click(forms::TObject*) {
    Button1->SetCaption(L"検索中");
    // The tree list's directory: a typed path counts only once Enter moved there.
    FrmNorva->OpenDir(DirectoryListBox1->Directory());
    Close();
}
