// The settings dialog.
#pragma once
#include "../lib/forms/Form.h"

class TFrmNorva3 : public forms::TForm {
public:
    explicit TFrmNorva3(forms::TComponent* Owner);
};

extern TFrmNorva3* FrmNorva3;
