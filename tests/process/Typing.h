// Real keyboard input, for the tests that run alone.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <utility>

// Real keyboard input to the foreground window: each key code with down (true) or up.
inline void TypeKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    for (const auto& [vk, down] : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
        Sleep(30);  // each key reaches the other process before the next
    }
}
