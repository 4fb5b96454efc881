/*
 * Checks the conversions between Qt keys and virtual-key codes, and between QColor and TColor, by
 * running listed inputs through free functions. Going from Qt, the modifiers and the native scan
 * code can refine the result; the way back takes the code alone, so several codes may lead to the
 * same Qt key. The tests share no state and can run in any order.
 */
#include "toolkit/color.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

TEST(VirtualKeys, QtKeysMapBothWays)
{
    struct Case
    {
        int qt;
        int vk;
    };
    // Letters and digits have their own character as code, as Key_A and 'A' show. The pairs here
    // hold without modifiers, so they must convert in both directions.
    const Case cases[] = {
        {Qt::Key_A, 'A'},          {Qt::Key_Z, 'Z'},         {Qt::Key_0, '0'},          {Qt::Key_F1, vk::F1},
        {Qt::Key_F12, 0x7B},       {Qt::Key_Return, vk::Return}, {Qt::Key_Escape, vk::Escape}, {Qt::Key_Space, vk::Space},
        {Qt::Key_Left, vk::Left},  {Qt::Key_Down, vk::Down},  {Qt::Key_PageUp, vk::Prior}, {Qt::Key_Delete, vk::Delete},
        {Qt::Key_Backspace, vk::Back}, {Qt::Key_Tab, vk::Tab}, {Qt::Key_Pause, vk::Pause}, {Qt::Key_Home, vk::Home},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFromQt(c.qt), c.vk) << std::hex << c.qt;
        EXPECT_EQ(QtKeyFromVirtualKey(c.vk), c.qt) << std::hex << c.vk;
    }
    // 0 is the answer for a key without a counterpart, in both directions.
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_unknown), 0);
    EXPECT_EQ(QtKeyFromVirtualKey(0xFF), 0);
}

// Shift with a digit or punctuation key gives Qt the shifted symbol; OnKeyDown still sees the key.
TEST(VirtualKeys, ShiftedPunctuationKeepsItsKey)
{
    struct Case
    {
        int qt;
        int vk;
    };
    // The pairs are those of a US keyboard, where Shift+1 gives the exclamation mark and Shift+0
    // the closing parenthesis.
    const Case cases[] = {
        {Qt::Key_Exclam, '1'},          {Qt::Key_At, '2'},             {Qt::Key_ParenRight, '0'},
        {Qt::Key_Underscore, vk::OemMinus}, {Qt::Key_Colon, vk::Oem1}, {Qt::Key_Question, vk::Oem2},
        {Qt::Key_Less, vk::OemComma},   {Qt::Key_Greater, vk::OemPeriod}, {Qt::Key_BraceLeft, vk::Oem4},
        {Qt::Key_Bar, vk::Oem5},        {Qt::Key_QuoteDbl, vk::Oem7},  {Qt::Key_AsciiTilde, vk::Oem3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromQt(c.qt, Qt::ShiftModifier), c.vk) << std::hex << c.qt;
    // The way back gives the unshifted key.
    EXPECT_EQ(QtKeyFromVirtualKey(vk::OemMinus), Qt::Key_Minus);
    EXPECT_EQ(QtKeyFromVirtualKey(vk::Oem7), Qt::Key_Apostrophe);
}

// Qt has one key value for the left and the right modifier, so the scan code decides the side:
// Key_Control with 105 is RControl, with 37 LControl. A scan code of 0, or one belonging to
// another modifier, gives the code without a side. Going back, the side is lost.
TEST(VirtualKeys, SidedModifiersComeFromTheScanCode)
{
    struct Case
    {
        int qt;
        unsigned scan;
        int vk;
    };
    const Case cases[] = {
        {Qt::Key_Control, 37, vk::LControl}, {Qt::Key_Control, 105, vk::RControl}, {Qt::Key_Control, 0, vk::Control},
        {Qt::Key_Shift, 50, vk::LShift},     {Qt::Key_Shift, 62, vk::RShift},      {Qt::Key_Shift, 0, vk::Shift},
        {Qt::Key_Alt, 64, vk::LMenu},        {Qt::Key_Alt, 108, vk::RMenu},        {Qt::Key_Alt, 0, vk::Menu},
        {Qt::Key_Control, 50, vk::Control},  // a Shift scan code does not make Ctrl a Shift key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFromQt(c.qt, 0, c.scan), c.vk) << c.scan;
        EXPECT_EQ(QtKeyFromVirtualKey(c.vk), c.qt) << c.vk;
    }
    // Folds a sided code into its plain one and passes other codes, such as 'A', through
    // unchanged.
    EXPECT_EQ(GenericVirtualKey(vk::RControl), vk::Control);
    EXPECT_EQ(GenericVirtualKey('A'), 'A');
}

// The keypad modifier alone separates the two fives: with it Key_5 is Numpad0 + 5, without it the
// character '5'.
TEST(VirtualKeys, KeypadKeysGetNumericPadCodes)
{
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_5, Qt::KeypadModifier), vk::Numpad0 + 5);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Plus, Qt::KeypadModifier), vk::Add);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_5), '5');
}

// Red sits in the lowest byte: 0x00336699 has red 0x99, green 0x66 and blue 0x33, the reverse of
// the usual RGB order.
TEST(Colors, TColorIsBlueGreenRed)
{
    struct Case
    {
        TColor color;
        int r, g, b;
    };
    const Case cases[] = {
        {clRed, 255, 0, 0}, {clLime, 0, 255, 0}, {clBlue, 0, 0, 255}, {clNavy, 0, 0, 128},
        {clOlive, 128, 128, 0}, {0x00336699, 0x99, 0x66, 0x33}, {clWhite, 255, 255, 255}, {clBlack, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QColor q = ColorToQt(c.color);
        EXPECT_EQ(q, QColor(c.r, c.g, c.b)) << std::hex << c.color;
        EXPECT_EQ(ColorFromQt(q), c.color) << std::hex << c.color;
    }
    // clNone turns into an invalid QColor, so a caller can tell it from black. For clBtnFace only
    // validity is checked, not its red, green and blue.
    EXPECT_FALSE(ColorToQt(clNone).isValid());
    EXPECT_TRUE(ColorToQt(clBtnFace).isValid());
}
