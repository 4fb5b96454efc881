// The image archive's settings: [Images] with its defaults and bounds, the page, F8.
#include "store_engine_fixture.h"

#include "platform/file_prefix.h"
#include "platform/ini_file.h"
#include "store/images.h"
#include "toolkit/virtual_keys.h"

namespace {

using storetest::StoreEngineTest;

// Checks how the image archive's settings are filled, cleaned and stored. Text reaches the one
// live configuration object by two routes, an INI file or the edits on the settings page, and the
// tests compare the fields left after reading. Both routes bound the numbers and normalise the
// folder, but they treat a prefix differently. The last test drives the same save switch through
// its hot key and checks that the setting, check box, status text and indicator agree.
class ImagesTest : public StoreEngineTest
{
protected:
    // Returns a reference to the engine's own settings, so a value set through it stays until
    // something overwrites it.
    TImages::TConfiguration& Settings() { return *engine->Images->Configuration; }
    // Reads an INI file holding text.
    bool Read(const std::string& text)
    {
        // The file is written before the IniFile is made on it, and replaced on the next call, so
        // keys from an earlier text don't carry over.
        qvtest::WriteFile(Data("images.ini"), text);
        IniFile ini(Data("images.ini"));
        return Settings().ReadFromIniFile(&ini);
    }
};

TEST_F(ImagesTest, AFileWithoutTheSectionGivesTheDefaults)
{
    // These two start away from their defaults, so the checks below fail if a read without the
    // section merely leaves the fields alone.
    Settings().SaveImages = true;
    Settings().MaximumImages = 7;
    ASSERT_TRUE(Read("[General]\r\nFirst Run=0\r\n"));
    EXPECT_FALSE(Settings().SaveImages);
    EXPECT_EQ(Settings().ImageFolder, hub->DataFolder + "Images/");
    EXPECT_EQ(Settings().FileNamePrefix, "");
    EXPECT_EQ(Settings().MaximumImageAge, 30);
    EXPECT_EQ(Settings().MaximumImages, 200);
    EXPECT_TRUE(Settings().SaveAVIMovie);
}

TEST_F(ImagesTest, ValuesAreBroughtIntoShapeAsTheyAreRead)
{
    struct Case
    {
        const char* key;
        const char* value;
        std::string folder;
        int age;
        int images;
        std::string prefix;
    };
    const std::string data = hub->DataFolder;
    // Each row gives one key and expects defaults for the other fields, which also shows that an
    // earlier row's value doesn't linger. The first folder is trimmed, its backslash turned and a
    // slash added; the second already ends in one and gets no other. 5000000 images is cut to
    // 1000000, and negative numbers become 0.
    const Case cases[] = {
        {"Image Folder", "  /srv/cams\\front  ", "/srv/cams/front/", 30, 200, ""},
        {"Image Folder", "/srv/cams/", "/srv/cams/", 30, 200, ""},
        {"Image Folder", "    ", data + "Images/", 30, 200, ""},
        {"Maximum Images", "5000000", data + "Images/", 30, 1000000, ""},
        {"Maximum Images", "-4", data + "Images/", 30, 0, ""},
        {"Maximum Image Age", "-3", data + "Images/", 0, 200, ""},
        {"File Name Prefix", "Front Door", data + "Images/", 30, 200, "Front Door"},
        // A prefix from the file cannot reach outside the folder or widen a clean-up.
        {"File Name Prefix", "../../home/*", data + "Images/", 30, 200, SafeFilePrefix("../../home/*")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(std::string("[Images]\r\n") + c.key + "=" + c.value + "\r\n")) << c.key << c.value;
        EXPECT_EQ(Settings().ImageFolder, c.folder) << c.key << "=" << c.value;
        EXPECT_EQ(Settings().MaximumImageAge, c.age) << c.key << "=" << c.value;
        EXPECT_EQ(Settings().MaximumImages, c.images) << c.key << "=" << c.value;
        EXPECT_EQ(Settings().FileNamePrefix, c.prefix) << c.key << "=" << c.value;
    }
    // The last row takes its expected prefix from SafeFilePrefix itself, so this separately proves
    // that the slashes are gone.
    EXPECT_EQ(SafeFilePrefix("../../home/*").find('/'), std::string::npos);
}

TEST_F(ImagesTest, WhatIsWrittenReadsBackTheSame)
{
    Settings().SaveImages = true;
    Settings().SaveAVIMovie = false;
    Settings().MaximumImageAge = 12;
    Settings().MaximumImages = 345;
    Settings().ImageFolder = "/srv/archive/";
    Settings().FileNamePrefix = "Gate";
    IniFile ini(Data("images.ini"));
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));
    // Comes between writing and reading so that the checks don't just see the values still in
    // memory.
    Settings().Initialise();
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_TRUE(Settings().SaveImages);
    EXPECT_FALSE(Settings().SaveAVIMovie);
    EXPECT_EQ(Settings().MaximumImageAge, 12);
    EXPECT_EQ(Settings().MaximumImages, 345);
    EXPECT_EQ(Settings().ImageFolder, "/srv/archive/");
    EXPECT_EQ(Settings().FileNamePrefix, "Gate");
    // Looks at the stored text, since a round trip would accept any spelling that the writer and
    // reader share.
    EXPECT_EQ(ini.ReadString("Images", "Save AVI Movie", ""), "0");
}

TEST_F(ImagesTest, ThePageShowsPlaceholderAndDefaultFolderAndReadsBackCleaned)
{
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    // The placeholder is the edit's actual text, so reading the page back has to tell it from a
    // typed prefix.
    EXPECT_EQ(form->FileNamePrefixEdit->Text(), "File Name Prefix...");
    EXPECT_EQ(form->ImageFolderEdit->Text(), hub->DataFolder + "Images/");
    EXPECT_EQ(form->MaxImagesEdit->Text(), "200");
    EXPECT_TRUE(form->SaveAVIMovieCheckBox->Checked());

    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Spaces inside a typed prefix are dropped too, whereas the INI route keeps the one in "Front
    // Door". The untouched placeholder and blank input both give the fallback name.
    const Case prefixes[] = {
        {"Front  Door ", "FrontDoor"},
        {"File Name Prefix...", "Quorvane"},
        {"   ", "Quorvane"},
        {"", "Quorvane"},
    };
    for (const Case& c : prefixes) {
        form->FileNamePrefixEdit->SetText(c.typed);
        form->ImageFolderEdit->SetText(" \\mnt\\usb ");
        form->MaxImagesEdit->SetText("9000000");
        form->MaxImageAgeEdit->SetText("-5");
        form->SaveImagesCheckBox->SetChecked(true);
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
        EXPECT_EQ(Settings().FileNamePrefix, c.stored) << "'" << c.typed << "'";
        EXPECT_EQ(Settings().ImageFolder, "/mnt/usb/");
        EXPECT_EQ(Settings().MaximumImages, 1000000);
        EXPECT_EQ(Settings().MaximumImageAge, 0);
        EXPECT_TRUE(Settings().SaveImages);
    }
    // The indicator follows the page's switch.
    EXPECT_EQ(engine->IndicatorGlyph(form->ArchiveActionIndicator), 0);
}

TEST_F(ImagesTest, F8TwiceShowsOnThenOffAndRestoresTheSwitch)
{
    // The expected order, on then off, holds only if saving starts switched off.
    ASSERT_FALSE(Settings().SaveImages);
    const char* expected[] = {"Save ON", "Save OFF"};
    for (const char* status : expected) {
        // Function key codes are consecutive, so F1 + 7 is F8.
        unsigned short key = vk::F1 + 7;
        ASSERT_TRUE(engine->Images->ParseHotKeys(key, {}));
        EXPECT_EQ(Status(), status);
        const bool on = std::string(status) == "Save ON";
        EXPECT_EQ(Settings().SaveImages, on);
        EXPECT_EQ(form->SaveImagesCheckBox->Checked(), on);
        // Glyph 0 stands for saving on, 1 for off.
        EXPECT_EQ(engine->IndicatorGlyph(form->ArchiveActionIndicator), on ? 0 : 1);
    }
    EXPECT_FALSE(Settings().SaveImages);
    // F9, the neighbouring key, must be reported as not handled.
    unsigned short other = vk::F1 + 8;
    EXPECT_FALSE(engine->Images->ParseHotKeys(other, {}));
}

} // namespace
