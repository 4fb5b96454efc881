/*
 * Sends hand-made key events to a form and asks KeyIsDown which keys count as held. A press marks
 * a key, a real release clears it, and the application becoming inactive clears what is still
 * held. That state is reached through a free function and not through the fixture, so each test
 * ends by resetting it.
 */
#include "toolkit/key_state.h"

#include "toolkit/form.h"
#include "toolkit/virtual_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// A form of the program taking key events as the desktop delivers them, native codes included.
class KeyState : public ::testing::Test
{
protected:
    // Only the scan code is filled in among the native values. sendEvent delivers before it
    // returns, so KeyIsDown can be asked on the next line.
    void Key(bool down, int qtKey, quint32 scanCode = 0, bool autoRepeat = false)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier, scanCode, 0, 0,
                        QString(), autoRepeat);
        QCoreApplication::sendEvent(form.Widget(), &event);
    }
    // Makes the program look inactive, so a key left down by one test is not still held in the
    // next.
    void TearDown() override
    {
        QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &inactive);
    }
    TForm form{nullptr, "KeyForm", "Keys"};
};

TEST_F(KeyState, SidedKeysAreToldApartByTheirNativeCode)
{
    struct Row
    {
        const char* Why;
        int QtKey;
        quint32 ScanCode;
        std::vector<int> Down;  // asked while the key is held
        std::vector<int> Up;
    };
    // Holding a sided key sets two codes, its own and the plain one, while the opposite side stays
    // up: right Ctrl gives RControl and Control but not LControl.
    const Row rows[] = {
        {"right Ctrl", Qt::Key_Control, 105, {vk::RControl, vk::Control}, {vk::LControl}},
        {"left Ctrl", Qt::Key_Control, 37, {vk::LControl, vk::Control}, {vk::RControl}},
        {"right Alt", Qt::Key_Alt, 108, {vk::RMenu, vk::Menu}, {vk::LMenu}},
        {"left Shift", Qt::Key_Shift, 50, {vk::LShift, vk::Shift}, {vk::RShift}},
        {"Scroll Lock", Qt::Key_ScrollLock, 78, {vk::Scroll}, {vk::Escape}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        Key(true, row.QtKey, row.ScanCode);
        for (const int key : row.Down)
            EXPECT_TRUE(KeyIsDown(key)) << key;
        for (const int key : row.Up)
            EXPECT_FALSE(KeyIsDown(key)) << key;
        Key(false, row.QtKey, row.ScanCode);
        for (const int key : row.Down)
            EXPECT_FALSE(KeyIsDown(key)) << key;
    }
    // 0 stands for no key, so it is never down.
    EXPECT_FALSE(KeyIsDown(0));
}

TEST_F(KeyState, AutoRepeatKeepsTheKeyDownAndLosingTheFocusForgetsIt)
{
    Key(true, Qt::Key_Space);
    // A held key repeats as release and press pairs marked as auto-repeat, so such a release must
    // not clear the key.
    Key(false, Qt::Key_Space, 0, true);
    EXPECT_TRUE(KeyIsDown(vk::Space)) << "an auto-repeat release: still held";
    Key(true, Qt::Key_Space, 0, true);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &inactive);
    EXPECT_FALSE(KeyIsDown(vk::Space)) << "its release goes to another program";
}

} // namespace
