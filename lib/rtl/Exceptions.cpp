/*
 * Turns a system error code into readable text, falling back to the bare number when the system
 * has no wording for it.
 */
#include "Exceptions.h"

#include <windows.h>

#include "Handles.h"

namespace rtl {

std::string SysErrorMessage(unsigned long errorCode) {
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, errorCode, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    const TLocalMemory block(text);  // the system's, given back however the copy below ends
    std::string msg = n ? std::string(text, n) : "System error " + std::to_string(errorCode);
    // System messages usually end in a full stop and line break: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
        msg.pop_back();
    return msg;
}

}  // namespace rtl
