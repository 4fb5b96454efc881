#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/virtual_keys.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string SizeText(const TForm& form)
{
    return std::to_string(form.Width()) + "x" + std::to_string(form.Height());
}

} // namespace

// The screenshot window's rule: at least 766 wide and 200 high; here also no higher than 600.
TEST(Form, CanResizeAdjustsOrRefusesAndOnResizeSeesOnlyKeptSizes)
{
    TForm form(nullptr, "ScreenShotForm");
    form.SetBounds(10, 10, 800, 300);
    form.Show();
    std::vector<std::string> asked, resized;
    form.OnCanResize = [&](TObject* sender, int& width, int& height, bool& resize) {
        EXPECT_EQ(sender, &form);
        asked.push_back(std::to_string(width) + "x" + std::to_string(height));
        width = std::max(width, 766);
        height = std::max(height, 200);
        resize = height <= 600;
    };
    form.OnResize = [&](TObject*) { resized.push_back(SizeText(form)); };

    struct Case { int width, height; const char* kept; };
    const Case cases[] = {
        {900, 350, "900x350"},  // taken as proposed
        {500, 120, "766x200"},  // raised to the least size
        {900, 700, "766x200"},  // refused: stays
        {1000, 600, "1000x600"},
    };
    for (const Case& c : cases) {
        asked.clear();
        resized.clear();
        form.Widget()->resize(c.width, c.height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return SizeText(form) == c.kept; }, 5000)) << c.kept << " " << SizeText(form);
        QTest::qWait(20);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), std::to_string(c.width) + "x" + std::to_string(c.height));
        for (const std::string& size : resized)
            EXPECT_EQ(size, c.kept) << "proposed " << c.width << "x" << c.height;
        EXPECT_EQ(SizeText(form), c.kept);
    }
}

TEST(Form, KeyPreviewLetsTheFormSeeAndChangeKeysFirst)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "XYEdit");
    edit->SetBounds(0, 0, 100, 20);
    std::string formKeys, editKeys;
    int formF2 = 0, formUps = 0;
    form.OnKeyPress = [&](TObject*, char& key) {
        formKeys += key;
        if (key == 'a')
            key = 0;
        else if (key == 'x')
            key = '*';
    };
    form.OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
        if (key == vk::F1 + 1)
            ++formF2;
    };
    form.OnKeyUp = [&](TObject*, unsigned short&, TShiftState) { ++formUps; };
    edit->OnKeyPress = [&](TObject*, char& key) { editKeys += key; };
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    edit->SetFocus();

    // Without preview the form sees nothing of its control's keys.
    QTest::keyClicks(edit->Widget(), "1a");
    EXPECT_EQ(formKeys, "");
    EXPECT_EQ(formUps, 0);
    EXPECT_EQ(edit->Text(), "1a");

    form.KeyPreview = true;
    editKeys.clear();
    QTest::keyClicks(edit->Widget(), "2ax3");
    EXPECT_EQ(formKeys, "2ax3");
    EXPECT_EQ(editKeys, "2*3");
    EXPECT_EQ(edit->Text(), "1a2*3");
    EXPECT_EQ(formUps, 4);
    // A key the edit leaves alone reaches the form once, not again on its way up.
    QTest::keyClick(edit->Widget(), Qt::Key_F2);
    EXPECT_EQ(formF2, 1);
}

// Turning context help on installs an application-wide filter from within the key's handler. Qt
// calls the filters from a list the new one is put in front of, so the preview would be asked for the
// same key again: Shift+F1 on a control turned the help on and straight off again. The first
// Shift+F1 after a start also makes the help's authoring window, whose events pass meanwhile; they
// made the preview forget the key, and the help came on and went off again.
TEST(Form, AKeyWhoseHandlerAddsAnApplicationFilterIsPreviewedOnce)
{
    struct Case
    {
        const char* what;
        bool makesWindow;  // the first key's handler makes and shows a window too
    } cases[] = {
        {"adds a filter", false},
        {"makes a window, then adds a filter", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr, "Form");
        auto* edit = new TEdit(&form, "XYEdit");
        edit->SetBounds(0, 0, 100, 20);
        form.KeyPreview = true;
        std::unique_ptr<QObject> filter;
        std::unique_ptr<TForm> made;
        int f1 = 0;
        form.OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
            if (key != vk::F1)
                return;
            ++f1;
            if (c.makesWindow && !made) {
                made = std::make_unique<TForm>(nullptr, "Made");
                made->SetBounds(300, 10, 80, 40);
                made->Show();
                QApplication::processEvents();
            }
            if (!filter) {
                filter = std::make_unique<QObject>();
                qApp->installEventFilter(filter.get());
            }
        };
        form.Show();
        form.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        edit->SetFocus();
        for (int press = 1; press <= 3; ++press) {
            QTest::keyClick(edit->Widget(), Qt::Key_F1, Qt::ShiftModifier);
            EXPECT_EQ(f1, press);
        }
    }
}
