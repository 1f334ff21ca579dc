// The main window created in this process, hidden, with the settings file
// beside this test program in a known state.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Shown.h"
#include "TempDir.h"
#include "forms/Application.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "tarvosel1.h"

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { RemoveIni(); }
    void TearDown() override {
        Destroy();
        RemoveIni();
    }

    // Creates the window as the program does, with these command-line arguments.
    TFrmNorva* Create(const std::string& arguments = {}) {
        rtl::SetCommandLine("norvadel.exe " + arguments);
        forms::Application->CreateForm(FrmNorva);
        return FrmNorva;
    }
    void Destroy() {
        delete FrmNorva;
        FrmNorva = nullptr;
    }

    static std::string ExeDir() { return rtl::ExtractFilePath(forms::Application->ExeName()); }
    static std::string IniPath() { return ExeDir() + "norvadel.ini"; }
    static void RemoveIni() {
        SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(IniPath().c_str());
    }
    // A settings file with a valid geometry plus the given lines.
    static void WriteIni(const std::string& lines) {
        WriteFile(IniPath(), "Width=533\r\nHeight=390\r\nLeft=157\r\nTop=103\r\n" + lines);
    }

    // The lines as the list box control shows them, in the ANSI code page.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const std::wstring& line : ListBoxLines(FrmNorva->ListBox1->Handle())) lines.push_back(rtl::ToAnsi(line));
        return lines;
    }
};
