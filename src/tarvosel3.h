// The settings dialog: the default directory, the plug-in directory and the
// extension mask as plain text. It only reports which button closed it; OK
// with a text that the settings file (ANSI text) cannot hold puts that
// field's text back as it was shown, says so and keeps the dialog open.
#pragma once
#include <string>

#include "../lib/forms/Button.h"
#include "../lib/forms/Edit.h"
#include "../lib/forms/Form.h"
#include "../lib/forms/Label.h"

class TFrmNorva3 : public forms::TForm {
public:
    forms::TEdit* EdtDefaultDir;
    forms::TEdit* EdtSusiePath;
    forms::TEdit* EdtFileMask;
    forms::TButton* OK;
    forms::TButton* Button1;
    forms::TLabel* Label1;
    forms::TLabel* Label2;
    forms::TLabel* Label3;

    void OKClick(forms::TObject* Sender);
    void Button1Click(forms::TObject* Sender);

    explicit TFrmNorva3(forms::TComponent* Owner);
    ~TFrmNorva3() override;

private:
    std::string shownTexts_[3];  // the edits' texts when the dialog was shown
};

extern TFrmNorva3* FrmNorva3;
