/*
 * Builds a popup menu with pictures, a separator and a submenu, hangs it on a tray icon, and
 * triggers the Qt actions behind the items instead of opening the menu. The item handlers append
 * their item's name to one shared log, so an entry's presence and place show which choices
 * arrived. State set on an item from code is then read back through its action.
 */
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// The search goes down through child objects at every depth, so Camera1Item in the submenu is
// found from the top menu. An unknown name gives null, which the callers here dereference
// unchecked.
QAction* ActionNamed(QMenu* menu, const char* name)
{
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

} // namespace

// The tray menu driven offscreen through its Qt actions, as a user's choices arrive.
TEST(TrayMenu, ActionsFireTheirItemsAndFollowTheirState)
{
    TImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    ASSERT_EQ(images.Add(red), 0);

    TPopupMenu menu("TrayPopupMenu");
    menu.SetImages(&images);
    TMenuItem* show = menu.Add("ShowItem", "Show Quorvane");
    show->SetImageIndex(0);
    menu.Add("Separator1", "-");
    TMenuItem* arm = menu.Add("ArmItem", "Armed");
    TMenuItem* quit = menu.Add("ExitItem", "Exit");
    TMenuItem* cameras = menu.Add("CamerasItem", "Cameras");
    TMenuItem* first = cameras->Add("Camera1Item", "Front door");
    std::vector<std::string> log;
    // The item pointer is captured by value because the loop variable is gone by the time a
    // handler runs.
    for (TMenuItem* item : {show, arm, quit, first})
        item->OnClick = [&log, item](TObject*) { log.push_back(item->Name()); };

    TTrayIcon tray("TrayIcon");
    tray.SetHint("Quorvane");
    EXPECT_TRUE(tray.SetIcon(images, 0));
    // The list holds one picture, so index 0 is the only one accepted.
    EXPECT_FALSE(tray.SetIcon(images, 3));
    tray.SetPopupMenu(&menu);
    ASSERT_EQ(tray.PopupMenu(), &menu);
    EXPECT_EQ(tray.Hint(), "Quorvane");

    arm->SetChecked(true);
    quit->SetEnabled(false);
    QMenu* qt = tray.PopupMenu()->Menu();
    ActionNamed(qt, "ShowItem")->trigger();
    ActionNamed(qt, "ArmItem")->trigger();  // the tick stays: the handler decides
    ActionNamed(qt, "ExitItem")->trigger();  // disabled: nothing
    ActionNamed(qt, "Camera1Item")->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"ShowItem", "ArmItem", "Camera1Item"}));
    EXPECT_TRUE(arm->Checked());
    EXPECT_TRUE(ActionNamed(qt, "ArmItem")->isChecked());
    EXPECT_FALSE(ActionNamed(qt, "ShowItem")->icon().isNull());
    EXPECT_TRUE(ActionNamed(qt, "Separator1")->isSeparator());
    EXPECT_EQ(menu.Item(1)->Caption(), "-");
    EXPECT_EQ(cameras->Count(), 1);

    quit->SetEnabled(true);
    quit->Click();
    EXPECT_EQ(log.back(), "ExitItem");
}
