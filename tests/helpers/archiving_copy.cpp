// Second process for the archive's tests: one running copy of the data folder ($QUORVANE_DATA_DIR)
// that stores one alert of three frames with its archived images, handed over to its alert store
// as the window hands an alert over, and ends once the store is done with it.
// Usage: qvhelper_archiving_copy <hook library> <archive folder> <prefix> <lock wait ms>
// Exits 0 when the alert's image set was stored; reports go to the standard error.
#include "helper_engine.h"

#include "engine/alert_store.h"
#include "engine/corva.h"
#include "platform/date_time.h"
#include "runtime/corva_date_time.h"
#include "runtime/shared/mutex.h"
#include "store/images.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"

#include <QApplication>

#include <cstdint>
#include <string>

namespace {

TDateTime Second(int i)
{
    return EncodeDate(2026, 12, 14).Val + EncodeTime(11, 0, 0, 0).Val + i / 86400.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string folder = argv[2];
    const std::string prefix = argv[3];
    TMutex::SetTimingForTesting(std::stoi(argv[4]), 20);

    qvtest::THelperEngine copy(argv[1]);
    if (copy.Failed())
        return 4;
    TCorvaForm::TCorva& engine = copy.Engine();

    TImages::TConfiguration& archive = *engine.Images->Configuration;
    archive.SaveImages = true;
    archive.SaveAVIMovie = false;
    archive.ImageFolder = folder;
    archive.FileNamePrefix = prefix;
    archive.MaximumImageAge = 0;
    archive.MaximumImages = 0;
    engine.Camera->Configuration->CompressImages = true;
    engine.Camera->Configuration->ImagesBefore = 1;
    TImage frame(16, 12);
    engine.ImageBuffer->Clear();
    for (int i = 0; i < 3; ++i)
        engine.ImageBuffer->Add(frame, TCorvaDateTime(Second(i)).ToFileStamp());
    const std::int64_t set = engine.SaveImagesToFolder();
    return set > 0 && copy.Reports() == 0 ? 0 : 5;
}
