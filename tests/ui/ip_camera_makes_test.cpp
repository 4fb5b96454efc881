// The network-camera make and model lists: their sizes and orders are what stored records mean.
#include "ui/main/corva_form.h"
#include "ui/main/ip_camera_makes.h"

#include <gtest/gtest.h>

#include <set>

TEST(IpCameraMakes, HoldEightySixMakesAndThreeHundredFortyFourModels)
{
    const auto& makes = IpCameraMakes();
    ASSERT_EQ(makes.size(), 86u);
    std::size_t models = 0;
    std::set<std::string> names;
    for (const TIpCameraMake& make : makes) {
        EXPECT_TRUE(names.insert(make.Make).second) << make.Make;
        EXPECT_GE(make.Models.size(), 1u) << make.Make;
        EXPECT_LE(make.Models.size(), 36u) << make.Make;
        models += make.Models.size();
    }
    EXPECT_EQ(models, 344u);
}

TEST(IpCameraMakes, KeepTheStoredIndexes)
{
    struct Case
    {
        std::size_t make;
        const char* makeText;
        std::size_t model;
        const char* modelText;
    };
    const Case cases[] = {
        {0, "Quorvane", 0, "v3.0"},             // our own make first, before "4xem"
        {1, "4xem", 0, "Wlptg"},
        {3, "Airlink101", 7, "310, 650w"},      // a comma inside one model name
        {11, "Axis", 0, "Generic (mjpeg)"},
        {11, "Axis", 3, "206 (mjpeg)"},
        {21, "D-Link", 11, "D-link dcs-950 (imode)"},
        {42, "I-watcher", 0, "Ic,ip,pt series"},
    };
    for (const Case& c : cases) {
        const TIpCameraMake& make = IpCameraMakes().at(c.make);
        EXPECT_EQ(make.Make, c.makeText);
        ASSERT_LT(c.model, make.Models.size()) << c.makeText;
        EXPECT_EQ(make.Models[c.model], c.modelText);
    }
    EXPECT_EQ(IpCameraModels("Axis").size(), 36u);
    EXPECT_TRUE(IpCameraModels("axis").empty()) << "makes are found case-sensitively";
    EXPECT_TRUE(IpCameraModels("").empty());
}

TEST(IpCameraMakeComboBoxChange, FillsTheModelsOfTheChosenMakeAndSelectsTheFirst)
{
    TCorvaForm form;
    TComboBox& makes = *form.IpCameraMakeComboBox;
    TComboBox& models = *form.IpCameraModelComboBox;
    ASSERT_EQ(makes.ItemCount(), 86);
    EXPECT_EQ(makes.Text(), "Quorvane");
    EXPECT_EQ(models.Text(), "v3.0");

    makes.SetItemIndex(makes.IndexOf("Allnet"));
    form.IpCameraMakeComboBoxChange(&makes);
    EXPECT_EQ(models.Items(), std::vector<std::string>{"All2281 (mjpeg)"});
    EXPECT_EQ(models.ItemIndex(), 0);

    // A stored camera: make 11 is set, the handler fills the list, then model 3 is applied.
    makes.SetItemIndex(11);
    form.IpCameraMakeComboBoxChange(&makes);
    EXPECT_EQ(models.ItemCount(), 36);
    models.SetItemIndex(3);
    EXPECT_EQ(models.Text(), "206 (mjpeg)");

    // Another make and back: the first model again, not the one picked before.
    makes.SetItemIndex(0);
    form.IpCameraMakeComboBoxChange(&makes);
    makes.SetItemIndex(11);
    form.IpCameraMakeComboBoxChange(&makes);
    EXPECT_EQ(models.Text(), "Generic (mjpeg)");
}
