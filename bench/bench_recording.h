// What the benchmarks that play a stored recording on the real window and engine share: the
// recording written into the private data folder's event database, and the running copy's window
// with its engine.
#pragma once

#include "engine/corva.h"
#include "engine/event_reader.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"
#include "video/image_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

inline bool PrintBenchReport(void*, const std::string& where, const std::string& message, bool, bool)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    return true;
}

// One recorder sequence of count images stepMs apart, replacing what the database held, its rows
// in one transaction; the images from firstFile on are files, hard links of one frame. Their
// names, in order.
inline std::vector<std::string> WriteRecorderSequence(const std::string& database, const std::string& images,
                                                      const std::vector<std::uint8_t>& jpeg, int count, int stepMs,
                                                      int firstFile)
{
    namespace fs = std::filesystem;
    fs::create_directories(images);
    const std::string frame = images + "frame.jpg";
    WriteJpegFile(frame, DecodeJpeg(jpeg));
    CppSQLite3DB db;
    db.Open(database);
    db.Execute("BEGIN; DELETE FROM [images]; DELETE FROM [sequences];");
    const TDateTime start(EncodeDate(2026, 12, 14).Val + EncodeTime(10, 0, 0, 0).Val);
    auto stamp = [&](int i) { return TCorvaDateTime(start + static_cast<double>(i) * stepMs / 86400000.0); };
    auto sequence = db.Prepare("INSERT INTO [sequences] ([type], [start], [finish], [count], [filepath], "
                               "[fileprefix], [fileext], [enabled]) VALUES (2, ?, ?, ?, ?, 'Cam', 'jpg', 1)");
    sequence.BindText(1, stamp(0).ToSqlStamp());
    sequence.BindText(2, stamp(count - 1).ToSqlStamp());
    sequence.BindInt64(3, count);
    sequence.BindText(4, images);
    sequence.Execute();
    auto newest = db.GetTable("SELECT MAX([id]) FROM [sequences]");
    newest.SetRow(0);
    const long long id = std::atoll(newest.FieldValue(0));
    auto image = db.Prepare("INSERT INTO [images] ([index], [sequence], [type], [timestamp]) VALUES (?, ?, 2, ?)");
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const TCorvaDateTime t = stamp(i);
        image.BindInt64(1, i + 1);
        image.BindInt64(2, id);
        image.BindText(3, t.ToSqlStamp());
        image.Execute();
        if (i >= firstFile) {
            files.push_back(images + "Cam" + t.ToFileStamp() + ".jpg");
            std::error_code error;
            fs::create_hard_link(frame, files.back(), error);
            if (error && error != std::errc::file_exists)
                std::fprintf(stderr, "%s: %s\n", files.back().c_str(), error.message().c_str());
        }
    }
    db.Execute("COMMIT;");
    db.Close();
    return files;
}

// The window and engine of one running copy in the benchmark's private data folder.
class TBenchEngineWindow
{
public:
    TBenchEngineWindow()
    {
        hub_.ErrorCallback = &PrintBenchReport;
        form_.Utility = &hub_;
        hub_.MainForm = &form_;
        form_.Corva = std::make_unique<TCorvaForm::TCorva>(&form_);
        hub_.ErrorCallback = &PrintBenchReport;
    }
    ~TBenchEngineWindow() { form_.Corva.reset(); }
    TBenchEngineWindow(const TBenchEngineWindow&) = delete;
    TBenchEngineWindow& operator=(const TBenchEngineWindow&) = delete;
    bool Failed() const { return !form_.Corva || form_.Corva->Failed(); }
    // Lets the window take what the event reader read for the lists asked so far.
    void WaitForReads()
    {
        while (!form_.Corva->EventReader->Idle())
            PumpMessages(5);
    }

protected:
    TUtility hub_;
    TCorvaForm form_;
};
