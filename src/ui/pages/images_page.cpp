// The image archive page's exchange (ui/main/pages/images.inc).
#include "store/images.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"

#include <algorithm>

// Carries the image archive settings between the page's controls and the configuration object.
// Reading normalises the folder and prefix and limits the two numbers before it calls
// RefreshIndicator; writing shows the stored values.
bool TImages::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TImages::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        SaveImages = f.SaveImagesCheckBox->Checked();
        ImageFolder = StoreFolder(f.ImageFolderEdit->Text(), Utility->DataFolder, "Images");
        FileNamePrefix = TypedFilePrefix(f.FileNamePrefixEdit->Text());
        MaximumImageAge = std::max(0, StrToIntSafe(f.MaxImageAgeEdit->Text()));
        // The count is limited at both ends, while the age above has only a lower bound of 0.
        MaximumImages = std::clamp(StrToIntSafe(f.MaxImagesEdit->Text()), 0, MaxImagesLimit);
        SaveAVIMovie = f.SaveAVIMovieCheckBox->Checked();
        RefreshIndicator();
    });
}

bool TImages::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TImages::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.SaveImagesCheckBox->SetChecked(SaveImages);
        // Shows the result of EffectiveFolder and not the stored ImageFolder, so the next read
        // takes the folder from that shown text.
        f.ImageFolderEdit->SetText(EffectiveFolder());
        f.FileNamePrefixEdit->SetText(FileNamePrefix.empty() ? std::string(FilePrefixPlaceholder) : FileNamePrefix);
        f.MaxImageAgeEdit->SetText(std::to_string(MaximumImageAge));
        f.MaxImagesEdit->SetText(std::to_string(MaximumImages));
        f.SaveAVIMovieCheckBox->SetChecked(SaveAVIMovie);
    });
}
