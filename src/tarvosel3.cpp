#include "tarvosel3.h"

TFrmNorva3* FrmNorva3 = nullptr;

TFrmNorva3::TFrmNorva3(forms::TComponent* Owner)
    : TForm(Owner, L"TFrmNorva3", forms::TBorderStyle::bsDialog, forms::TPosition::poScreenCenter) {
    SetCaption("Setting");
    SetClientSize(316, 122);
}
