/*
 * Builds a dialog of three text fields with OK and Cancel, and ends it by setting the modal
 * result. Each showing copies the field texts into shownTexts_, and OK falls back on those copies,
 * so OnShow has to run before OK can restore the right text. The handlers store the texts nowhere
 * else; the fields themselves carry what was typed.
 */
#include "tarvosel3.h"

#include "../lib/forms/Application.h"
#include "../lib/rtl/AnsiText.h"
#include "FormFont.h"

TFrmNorva3* FrmNorva3 = nullptr;

TFrmNorva3::TFrmNorva3(forms::TComponent* Owner)
    : TForm(Owner, L"TFrmNorva3", forms::TBorderStyle::bsDialog, forms::TPosition::poScreenCenter) {
    // The form as designed; the creation order is the tab order, the labels take no focus.
    SetCaption("Setting");
    SetFont(kFormFont);
    SetClientSize(316, 122);
    auto edit = [this](int top, const char* text) {
        auto* e = new forms::TEdit(this, this);
        e->SetBounds(104, top, 201, 20);
        e->SetText(text);
        return e;
    };
    EdtDefaultDir = edit(8, "EdtDefaultDir");
    EdtSusiePath = edit(32, "EdtSusiePath");
    EdtFileMask = edit(56, "EdtFileMask");
    OK = new forms::TButton(this, this);
    OK->SetBounds(144, 88, 75, 25);
    OK->SetCaption("OK");
    Button1 = new forms::TButton(this, this);
    Button1->SetBounds(232, 88, 75, 25);
    Button1->SetCaption("Cancel");
    // Each label sits 3 below the top of its field: 8 and 11, 32 and 35, 56 and 59.
    auto label = [this](int top, int width, std::wstring_view text) {
        auto* l = new forms::TLabel(this, this);
        l->SetBounds(5, top, width, 12);
        l->SetCaption(text);
        return l;
    };
    Label1 = label(11, 56, L"Default Dir");
    Label2 = label(35, 79, L"Susie plugin dir");
    Label3 = label(59, 98, L"拡張子(ｶﾝﾏ区切り)");
    ScaleDesign();

    OnShow = [this](forms::TObject*) {
        // Same order as the array in OKClick: the index alone ties a field to its copy in
        // shownTexts_.
        forms::TEdit* const edits[] = {EdtDefaultDir, EdtSusiePath, EdtFileMask};
        for (int i = 0; i < 3; ++i) shownTexts_[i] = edits[i]->Text();
    };
    OK->OnClick = [this](forms::TObject* s) { OKClick(s); };
    Button1->OnClick = [this](forms::TObject* s) { Button1Click(s); };
}

TFrmNorva3::~TFrmNorva3() = default;

void TFrmNorva3::OKClick(forms::TObject*) {
    // A character that the code page cannot spell would reach the file garbled.
    forms::TEdit* const edits[] = {EdtDefaultDir, EdtSusiePath, EdtFileMask};
    bool refused = false;
    for (int i = 0; i < 3; ++i) {
        // The loop goes on after a bad field, so one press restores all such fields under one
        // message, while acceptable edits stay.
        if (!rtl::IsMarked(edits[i]->Text())) continue;
        edits[i]->SetText(shownTexts_[i]);
        refused = true;
    }
    if (refused) {
        forms::Application->MessageBox(L"設定ファイルに保存できない文字が含まれています。元の値に戻しました。", L"ｴﾗｰ",
                                       MB_ICONERROR | MB_OK);
        return;
    }
    SetModalResult(forms::mrOk);
}
void TFrmNorva3::Button1Click(forms::TObject*) { SetModalResult(forms::mrCancel); }
