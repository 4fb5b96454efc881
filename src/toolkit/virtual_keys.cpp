/*
 * Translates key codes between Qt and the vk constants in both directions. Digits, letters and
 * function keys are computed from their ranges, and the rest are searched in Table, whose order
 * matters on the way back because the first match wins. Qt tells left and right modifiers apart by
 * scan code only, so they are resolved on the way in and folded to the plain modifier on the way
 * out. Zero means the key has no counterpart.
 */
#include "toolkit/virtual_keys.h"

#include <Qt>

#include <array>
#include <utility>

namespace {

// Keys whose codes do not follow from a range.
constexpr std::array<std::pair<int, int>, 63> Table{{
    {Qt::Key_Backspace, vk::Back},   {Qt::Key_Tab, vk::Tab},         {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Clear, vk::Clear},      {Qt::Key_Return, vk::Return},   {Qt::Key_Enter, vk::Return},
    {Qt::Key_Shift, vk::Shift},      {Qt::Key_Control, vk::Control}, {Qt::Key_Alt, vk::Menu},
    {Qt::Key_AltGr, vk::RMenu},      {Qt::Key_Pause, vk::Pause},     {Qt::Key_CapsLock, vk::Capital},
    {Qt::Key_Escape, vk::Escape},    {Qt::Key_Space, vk::Space},     {Qt::Key_PageUp, vk::Prior},
    {Qt::Key_PageDown, vk::Next},    {Qt::Key_End, vk::End},         {Qt::Key_Home, vk::Home},
    {Qt::Key_Left, vk::Left},        {Qt::Key_Up, vk::Up},           {Qt::Key_Right, vk::Right},
    {Qt::Key_Down, vk::Down},        {Qt::Key_Print, vk::Snapshot},  {Qt::Key_Insert, vk::Insert},
    {Qt::Key_Delete, vk::Delete},    {Qt::Key_Help, vk::Help},       {Qt::Key_Meta, vk::LWin},
    {Qt::Key_Super_L, vk::LWin},     {Qt::Key_Super_R, vk::RWin},    {Qt::Key_Menu, vk::Apps},
    {Qt::Key_NumLock, vk::NumLock},  {Qt::Key_ScrollLock, vk::Scroll}, {Qt::Key_Semicolon, vk::Oem1},
    {Qt::Key_Equal, vk::OemPlus},    {Qt::Key_Comma, vk::OemComma},  {Qt::Key_Minus, vk::OemMinus},
    {Qt::Key_Period, vk::OemPeriod}, {Qt::Key_Slash, vk::Oem2},      {Qt::Key_QuoteLeft, vk::Oem3},
    {Qt::Key_BracketLeft, vk::Oem4}, {Qt::Key_Backslash, vk::Oem5},  {Qt::Key_BracketRight, vk::Oem6},
    {Qt::Key_Apostrophe, vk::Oem7},  {Qt::Key_Asterisk, vk::Multiply},
    // Shifted punctuation keeps the virtual key of its key (US layout), as the framework reports it.
    {Qt::Key_Exclam, '1'},           {Qt::Key_At, '2'},              {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},           {Qt::Key_Percent, '5'},         {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},        {Qt::Key_ParenLeft, '9'},       {Qt::Key_ParenRight, '0'},
    {Qt::Key_Underscore, vk::OemMinus}, {Qt::Key_Colon, vk::Oem1},   {Qt::Key_Less, vk::OemComma},
    {Qt::Key_Greater, vk::OemPeriod}, {Qt::Key_Question, vk::Oem2},  {Qt::Key_AsciiTilde, vk::Oem3},
    {Qt::Key_BraceLeft, vk::Oem4},   {Qt::Key_Bar, vk::Oem5},        {Qt::Key_BraceRight, vk::Oem6},
    {Qt::Key_QuoteDbl, vk::Oem7},
}};

// X11 key codes (evdev code + 8) of the sided modifier keys.
constexpr std::array<std::pair<std::uint32_t, int>, 6> SidedScanCodes{{
    {50, vk::LShift}, {62, vk::RShift}, {37, vk::LControl}, {105, vk::RControl}, {64, vk::LMenu}, {108, vk::RMenu},
}};

// Refines a plain modifier to its left or right key by scan code. The code counts only if its key
// folds back to the same modifier: 50 with vk::Shift gives vk::LShift, but 50 with vk::Control
// stays vk::Control, as does an unlisted code.
int Sided(int generic, std::uint32_t scanCode)
{
    for (const auto& [code, key] : SidedScanCodes)
        if (code == scanCode && GenericVirtualKey(key) == generic)
            return key;
    return generic;
}

// Returns 0 for a key without an entry here, and the caller then goes on to the general lookup. A
// keypad key reported as Key_Home thus still becomes vk::Home through Table.
int KeypadKey(int qtKey)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return vk::Numpad0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Asterisk: return vk::Multiply;
    case Qt::Key_Plus: return vk::Add;
    case Qt::Key_Minus: return vk::Subtract;
    // The keypad's decimal key can arrive as a period or a comma, depending on the layout.
    case Qt::Key_Period:
    case Qt::Key_Comma: return vk::Decimal;
    case Qt::Key_Slash: return vk::Divide;
    case Qt::Key_Enter: return vk::Return;
    default: return 0;
    }
}

} // namespace

// Folds a left or right modifier into its plain one and returns other codes unchanged. Both Sided
// and QtKeyFromVirtualKey rely on this.
int GenericVirtualKey(int virtualKey)
{
    switch (virtualKey) {
    case vk::LShift:
    case vk::RShift: return vk::Shift;
    case vk::LControl:
    case vk::RControl: return vk::Control;
    case vk::LMenu:
    case vk::RMenu: return vk::Menu;
    default: return virtualKey;
    }
}

int VirtualKeyFromQt(int qtKey, unsigned qtModifiers, std::uint32_t nativeScanCode)
{
    // The keypad has to be tried first, since Qt uses the same key codes for it: Key_5 would
    // otherwise return '5' instead of vk::Numpad0 + 5, and Key_Slash would return vk::Oem2 instead
    // of vk::Divide.
    if (qtModifiers & Qt::KeypadModifier)
        if (const int key = KeypadKey(qtKey))
            return key;
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;  // the same ASCII codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vk::F1 + (qtKey - Qt::Key_F1);
    // Plus shares its key with Equal, as in the US layout. The keypad's plus has already returned
    // vk::Add above.
    if (qtKey == Qt::Key_Plus)
        return vk::OemPlus;
    for (const auto& [qt, key] : Table)
        if (qt == qtKey) {
            // Only plain modifiers need the scan code. Key_AltGr is already sided in Table, as
            // vk::RMenu, and is returned as it stands.
            if (key == vk::Shift || key == vk::Control || key == vk::Menu)
                return Sided(key, nativeScanCode);
            return key;
        }
    return 0;
}

int QtKeyFromVirtualKey(int virtualKey)
{
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return virtualKey;
    if (virtualKey >= vk::F1 && virtualKey <= vk::F24)
        return Qt::Key_F1 + (virtualKey - vk::F1);
    // The result is a bare key code, so the keypad origin is lost: vk::Numpad0 + 7 gives Key_7,
    // the same as '7'.
    if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad0 + 9)
        return Qt::Key_0 + (virtualKey - vk::Numpad0);
    // Table has no entries for these arithmetic keys, while vk::Multiply is found there under
    // Key_Asterisk. vk::RMenu gives Key_Alt, so Key_AltGr does not survive a round trip.
    switch (virtualKey) {
    case vk::Add: return Qt::Key_Plus;
    case vk::Subtract: return Qt::Key_Minus;
    case vk::Decimal: return Qt::Key_Period;
    case vk::Divide: return Qt::Key_Slash;
    case vk::RMenu: return Qt::Key_Alt;
    default: break;
    }
    // Table lists Shift and Control only in their plain form, so a sided code has to be folded
    // before the search: vk::LShift becomes vk::Shift and then Key_Shift.
    const int generic = GenericVirtualKey(virtualKey);
    for (const auto& [qt, key] : Table)
        if (key == generic)
            return qt;  // the first entry is the plain key (Tab before Backtab, Return before Enter)
    return 0;
}
