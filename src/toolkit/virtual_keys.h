// Key codes inside the program are Windows virtual-key codes; Qt keys are mapped here, at the
// boundary, in both directions.
#pragma once

#include <cstdint>

namespace vk {
enum : int {
    Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
    Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23,
    Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Print = 0x2A, Snapshot = 0x2C,
    Insert = 0x2D, Delete = 0x2E, Help = 0x2F, LWin = 0x5B, RWin = 0x5C, Apps = 0x5D,
    Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E,
    Divide = 0x6F, F1 = 0x70, F24 = 0x87, NumLock = 0x90, Scroll = 0x91,
    LShift = 0xA0, RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4, RMenu = 0xA5,
    Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE, Oem2 = 0xBF,
    Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE,
};
}

// The virtual key of a Qt key. Digits and operators with the keypad modifier give the numeric-pad
// codes. Ctrl, Shift and Alt come out as their left or right codes when the native scan code
// (an X11 key code) tells them apart, else as the generic code. 0 when there is none.
int VirtualKeyFromQt(int qtKey, unsigned qtModifiers = 0, std::uint32_t nativeScanCode = 0);
// The Qt key of a virtual key (the left and right codes give the one Qt key); 0 when none.
int QtKeyFromVirtualKey(int virtualKey);
// LShift/RShift -> Shift, LControl/RControl -> Control, LMenu/RMenu -> Menu; others unchanged.
// Key events of controls report the generic codes, as the framework does.
int GenericVirtualKey(int virtualKey);
