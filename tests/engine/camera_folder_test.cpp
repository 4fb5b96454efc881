// The web server's camera folder at engine construction: images of copies that no longer run go,
// the trigger images of running copies stay, and this copy's trigger image is the placeholder
// until its first alert.
#include "engine_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

using enginetest::EngineTest;

// A process id no copy runs under: beyond the kernel's limit.
const std::string Gone = "4194305";

struct FolderCase
{
    const char* name;
    bool folderExists;
    std::vector<std::string> before;  // "<own>" stands for this process's id
    std::vector<std::string> after;
    bool placeholder;  // this copy's trigger image is a fresh copy of noimage.jpg
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}


class CameraFolder : public EngineTest, public ::testing::WithParamInterface<FolderCase>
{
protected:
    std::string Name(const std::string& pattern) const
    {
        const std::string own = std::to_string(getpid());
        std::string name = pattern;
        if (const std::size_t at = name.find("<own>"); at != std::string::npos)
            name.replace(at, 5, own);
        return name;
    }
};

TEST_P(CameraFolder, KeepsTheTriggerImagesOfRunningCopies)
{
    const FolderCase& c = GetParam();
    const std::string folder = folders.data.File("WWW/images/camera/");
    if (c.folderExists)
        std::filesystem::create_directories(folder);
    for (const std::string& file : c.before)
        qvtest::WriteFile(folder + Name(file), "old " + file);

    Build();
    ASSERT_FALSE(engine->Failed());

    std::vector<std::string> expected;
    for (const std::string& file : c.after)
        expected.push_back(Name(file));
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    const std::string own = qvtest::ReadFile(OwnTriggerImage());
    EXPECT_EQ(own == enginetest::PlaceholderBytes, c.placeholder) << own;
    EXPECT_EQ(engine->TriggerImageCaption == "Image Unavailable", c.placeholder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFolder,
    ::testing::Values(
        FolderCase{"NoFolder", false, {}, {"<own>T.jpg"}, true},
        FolderCase{"EmptyFolder", true, {}, {"<own>T.jpg"}, true},
        // Without images the folder is cleared completely.
        FolderCase{"NoImagesButOtherFiles", true, {"notes.txt"}, {"<own>T.jpg"}, true},
        FolderCase{"OwnTriggerImageKept", true, {"<own>.jpg", "<own>T.jpg", Gone + ".jpg", Gone + "T.jpg"},
                   {"<own>T.jpg"}, false},
        FolderCase{"ImagesOfEndedCopiesGo", true, {Gone + ".jpg", Gone + "T.jpg", "stray.JPG"}, {"<own>T.jpg"},
                   true},
        // Only images are the web server's; anything else is left alone while images are there.
        FolderCase{"OtherFilesBesideImagesStay", true, {Gone + "T.jpg", "notes.txt"}, {"<own>T.jpg", "notes.txt"},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ALinkInTheCameraFolderIsRemovedNotFollowed)
{
    const std::string folder = folders.data.File("WWW/images/camera/");
    std::filesystem::create_directories(folder);
    const std::string outside = folders.data.File("precious.jpg");
    qvtest::WriteFile(outside, "keep me");
    std::filesystem::create_symlink(outside, folder + Gone + ".jpg");

    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder + Gone + ".jpg")));
    EXPECT_EQ(qvtest::ReadFile(outside), "keep me");
}

TEST_F(EngineTest, AMissingPlaceholderIsReportedAndConstructionGoesOn)
{
    std::filesystem::remove(folders.data.File("WWW/images/noimage.jpg"));
    Build();
    EXPECT_FALSE(engine->Failed());
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::ClearCameraFolder: "), std::string::npos);
}

} // namespace
