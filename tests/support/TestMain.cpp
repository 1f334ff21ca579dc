// The entry of every test program.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "forms/Application.h"

int main(int argc, char** argv) {
    // Plain "\n" line ends: ctest reads the test list from this output.
    _setmode(_fileno(stdout), _O_BINARY);
    forms::Application->Initialize();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
