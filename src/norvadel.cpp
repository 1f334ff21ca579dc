// The program entry: the application and its three forms.
#include <windows.h>

#include "../lib/forms/Application.h"
#include "../lib/rtl/SysUtils.h"
#include "tarvosel1.h"
#include "tarvosel2.h"
#include "tarvosel3.h"

using forms::Application;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before any library loads: neither plug-ins nor the libraries they load may
    // come from the current directory, which the directory dialog changes.
    rtl::RemoveCurrentDirectoryFromDllSearch();
    try {
        Application->Initialize();
        Application->CreateForm(FrmNorva);
        Application->CreateForm(FrmNorva2);
        Application->CreateForm(FrmNorva3);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
