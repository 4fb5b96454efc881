// The recorder page's exchange (ui/main/pages/record.inc).
#include "store/recorder.h"
#include "store/images.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"

#include <algorithm>

// Moves the recorder's settings between the configuration fields and the main form's boxes, one
// method for each direction. Both run inside OnPage, which checks the form first and turns a
// failure into a reported false. Reading bounds the numbers before storing them and calls
// ShowRecordingState once the fields are set; writing changes no field.
bool TRecorder::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TRecorder::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        const bool ticked = f.RecordImagesCheckBox->Checked();
        // Must come before RecordImages is overwritten, since it compares the old switch with the
        // new tick: off to on gives true, on to on gives false.
        NewSequence = !RecordImages && ticked;
        RecordImages = ticked;
        RecorderFolder = StoreFolder(f.RecorderFolderEdit->Text(), Utility->DataFolder, "Recorder");
        FileNamePrefix = TypedFilePrefix(f.RecordedImagePrefixEdit->Text());
        MaximumImageAge = std::max(0, StrToIntSafe(f.MaxRecordedImageAgeEdit->Text()));
        MaximumImages = std::clamp(StrToIntSafe(f.MaxRecordedImagesEdit->Text()), 0, MaxImagesLimit);
        FrameInterval = BoundedInterval(StrToFloatSafe(f.RecorderFrameIntervalEdit->Text()));
        CleanTime = TimeOfDay(f.CleanTime->Time());
        CleanFrequency = BoundedFrequency(f.CleanFrequency->ItemIndex());
        ShowRecordingState();
    });
}

bool TRecorder::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TRecorder::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.RecordImagesCheckBox->SetChecked(RecordImages);
        f.RecorderFolderEdit->SetText(EffectiveFolder());
        // An empty prefix appears as the placeholder text, so an unset box is not blank.
        f.RecordedImagePrefixEdit->SetText(FileNamePrefix.empty() ? std::string(FilePrefixPlaceholder)
                                                                   : FileNamePrefix);
        f.MaxRecordedImageAgeEdit->SetText(std::to_string(MaximumImageAge));
        f.MaxRecordedImagesEdit->SetText(std::to_string(MaximumImages));
        f.RecorderFrameIntervalEdit->SetText(FloatToStrFixed(FrameInterval, -1));
        f.CleanTime->SetDateTime(CleanTime);
        f.CleanFrequency->SetItemIndex(CleanFrequency);
    });
}
