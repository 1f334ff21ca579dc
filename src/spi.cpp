#include "spi.h"

#include <cstdlib>

TSpi_plugin::~TSpi_plugin() {
    if (Module) FreeLibrary(Module);
}

TSpiload::TSpiload() : Ready(1) {
    PluginDir = static_cast<char*>(std::calloc(1, 1));
    FileName = static_cast<char*>(std::calloc(1, 1));
}

TSpiload::~TSpiload() {
    std::free(PluginDir);
    std::free(FileName);
    for (TSpi_plugin* p = Plugins; p;) {
        TSpi_plugin* next = p->Next;
        delete p;
        p = next;
    }
}
