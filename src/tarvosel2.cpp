#include "tarvosel2.h"

TFrmNorva2* FrmNorva2 = nullptr;

TFrmNorva2::TFrmNorva2(forms::TComponent* Owner)
    : TForm(Owner, L"TFrmNorva2", forms::TBorderStyle::bsDialog) {
    SetCaption("Target dir");
    SetBounds(205, 185, 0, 0);
    SetClientSize(131, 218);
}
