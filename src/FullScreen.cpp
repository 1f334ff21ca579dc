/*
 * Turns a virtual-key code into a relative step or a request to leave, keeping no state.
 */
#include "FullScreen.h"

FullScreenKey FullScreenKeyOf(WORD key, int entries) {
    switch (key) {
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NEXT:
        return {true, false, 1};
    case VK_LEFT:
    case VK_UP:
    case VK_PRIOR:
        return {true, false, -1};
    case VK_HOME:
        // From index 3 of 10 this lands on -7, so the step needs clamping to the list.
        return {true, false, -entries};
    case VK_END:
        return {true, false, entries};
    case VK_ESCAPE:
    case VK_F11:
        return {true, true, 0};
    default:
        return {};
    }
}
