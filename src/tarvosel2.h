// The target-directory dialog.
#pragma once
#include "../lib/forms/Form.h"

class TFrmNorva2 : public forms::TForm {
public:
    explicit TFrmNorva2(forms::TComponent* Owner);
};

extern TFrmNorva2* FrmNorva2;
