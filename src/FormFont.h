// The face of the program's three forms: the proportional Japanese gothic at
// the size of their designs' text, set on every form (Wine shows Japanese only
// in controls that are given a font).
#pragma once
#include "../lib/forms/Font.h"

inline const forms::TFont kFormFont{L"ＭＳ Ｐゴシック", -12, SHIFTJIS_CHARSET, RGB(0, 0, 0)};
