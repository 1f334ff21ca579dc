// The target-directory dialog: a path field, a directory tree list and OK,
// which opens the tree list's directory in the main window.
#pragma once
#include "../lib/forms/Button.h"
#include "../lib/forms/DirectoryListBox.h"
#include "../lib/forms/Edit.h"
#include "../lib/forms/Form.h"

class TFrmNorva2 : public forms::TForm {
public:
    forms::TEdit* Edit1;
    forms::TDirectoryListBox* DirectoryListBox1;
    forms::TButton* Button1;

    void Button1Click(forms::TObject* Sender);
    void Edit1KeyDown(forms::TObject* Sender, WORD& Key, forms::TShiftState Shift);
    void FormShow(forms::TObject* Sender);
    void DirectoryListBox1Change(forms::TObject* Sender);

    // Without a command-line directory (the main window's Tag 0) this shows the
    // dialog modally at the "DefaultDir" setting before it returns.
    explicit TFrmNorva2(forms::TComponent* Owner);
    ~TFrmNorva2() override;
};

extern TFrmNorva2* FrmNorva2;
