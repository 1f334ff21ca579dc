// OLE for the thread that makes this, for as long as it lives: undone at the
// end only when it was done (a thread already in another COM mode is refused,
// and must then not be uninitialised on its behalf).
#pragma once
#include <ole2.h>

namespace rtl {

class TOleInitialized {
public:
    TOleInitialized() : result_(OleInitialize(nullptr)) {}
    ~TOleInitialized() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    TOleInitialized(const TOleInitialized&) = delete;
    TOleInitialized& operator=(const TOleInitialized&) = delete;
    bool Succeeded() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

}  // namespace rtl
