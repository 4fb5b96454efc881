// The security log over a real event database: recordings and alerts written through the store's
// own writers, with image files where a test wants them, and the log pane of the main window.
#pragma once

#include "store_engine_fixture.h"

#include "runtime/corva_date_time.h"
#include "store/alert.h"
#include "store/event_log.h"
#include "store/images.h"
#include "toolkit/list_view.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"

#include <QImage>

#include <filesystem>
#include <string>

namespace storetest {

class SecurityLogTest : public StoreEngineTest
{
protected:
    void SetUp() override
    {
        StoreEngineTest::SetUp();
        std::filesystem::create_directories(Data("rec"));
        form->EventLogPanel->SetVisible(true);
    }

    static TDateTime Seconds(TDateTime from, double seconds) { return from.Val + seconds / 86400.0; }
    std::string Folder() const { return Data("rec/"); }
    std::string ImageFile(const std::string& prefix, TDateTime at) const
    {
        return Folder() + prefix + TCorvaDateTime(at).ToFileStamp() + ".jpg";
    }
    // A small picture of its own size, so a test can tell which file was shown; a JPEG, as the
    // archive and the recorder write them.
    void WritePicture(const std::string& file, int width = 40, int height = 30) const
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPG"));
    }
    // A recorder run of n images one second apart, as the recorder writes it; files: their images.
    int Recording(const std::string& prefix, TDateTime start, int images, bool files = true)
    {
        int id = -1;
        EXPECT_TRUE(engine->EventDatabase->StartImageSequence(2, TCorvaDateTime(start), Folder(), prefix, "jpg", &id));
        for (int i = 0; i < images; ++i) {
            EXPECT_TRUE(engine->EventDatabase->AddImage(2, TCorvaDateTime(Seconds(start, i)), id));
            if (files)
                WritePicture(ImageFile(prefix, Seconds(start, i)));
        }
        return id;
    }
    // An alert image set of n images (trigger the third), as the archive writes it.
    int AlertSet(const std::string& prefix, TDateTime start, int images, bool files = true)
    {
        int id = -1;
        EXPECT_TRUE(engine->EventDatabase->StartImageSequence(1, TCorvaDateTime(start), Folder(), prefix, "jpg", &id));
        for (int i = 0; i < images; ++i) {
            EXPECT_TRUE(engine->EventDatabase->AddImage(1, TCorvaDateTime(Seconds(start, i)), id));
            if (files)
                WritePicture(ImageFile(prefix, Seconds(start, i)));
        }
        EXPECT_TRUE(engine->EventDatabase->EndImageSequence(TCorvaDateTime(Seconds(start, 2)),
                                                            TCorvaDateTime(Seconds(start, images - 1)), id, images));
        return id;
    }
    // An alert on the set, recorded as the engine records one (its frames taken at start).
    void Alert(int set, TDateTime start, int notifyBits = 0)
    {
        engine->ImageBuffer->Clear();
        for (int i = 0; i < 5; ++i)
            engine->ImageBuffer->Add(TImage(4, 3), "cam" + TCorvaDateTime(Seconds(start, i)).ToFileStamp());
        engine->Camera->Configuration->ImagesBefore = 2;
        engine->Images->Configuration->SaveImages = (notifyBits & 1) != 0;
        const bool inLog = engine->SecurityLogMode;
        engine->SecurityLogMode = false;  // the log is loaded by the test, not grown by the alert
        EXPECT_TRUE(engine->EventLog->AddAlert(set));
        engine->SecurityLogMode = inLog;
    }
    // The log read and shown; false when the database did not open or a query failed.
    bool Load()
    {
        return engine->EventLog->LoadAlerts() && qvtest::WaitForEventReads(*engine) && engine->EventLog->Loaded;
    }
    TListView& List() const { return *form->CameraAlertList; }
    const TAlert& Record(int row) const { return *static_cast<const TAlert*>(List().Item(row)->Data); }

    const TDateTime t0 = At(2026, 12, 14, 10, 0, 0);
};

}  // namespace storetest
