// The shared record as outside input: its layout is pinned by the header's static_asserts; here
// the texts are bounded and cut whole, switch bytes read as on/off, and the status and the
// placeholder follow the window's state.
#include "remote/corva_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A plain local record would hold leftover bytes, so each test starts from zeros and sets only
// what it is about.
_CorvaData Zeroed()
{
    _CorvaData record;
    std::memset(&record, 0, sizeof record);
    return record;
}

struct TextRow
{
    const char* why;
    std::string text;
    std::string read;
};

TEST(CorvaData, TextsAreBoundedAndCutAtACharacterBoundary)
{
    const std::string e = "\xC3\xA9";  // é, two bytes
    // The last of the field's 1,024 bytes is kept for the ending zero, which leaves 1,023 for
    // text. With 1,022 letters the two-byte character would end at 1,024, so it is dropped whole;
    // with 1,021 it ends at 1,023 and stays, and only the b is lost. The last row gives its
    // length, 10, because the string would otherwise stop at the zero byte inside it.
    const TextRow rows[] = {
        {"short text whole", "Front door", "Front door"},
        {"2,000 characters arrive as 1,023 bytes", std::string(2000, 'x'), std::string(1023, 'x')},
        {"a two-byte character across the limit goes whole", std::string(1022, 'a') + e, std::string(1022, 'a')},
        {"a character ending at the limit stays", std::string(1021, 'a') + e + "b", std::string(1021, 'a') + e},
        {"a zero byte ends the text", std::string("left\0right", 10), "left"},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.why);
        _CorvaData record = Zeroed();
        corva_data::WriteText(record.Title, row.text);
        EXPECT_EQ(corva_data::ReadText(record.Title), row.read);
        EXPECT_EQ(record.Title[1023], '\0');
    }
}

TEST(CorvaData, AFieldWithoutATerminatorIsReadToTheLimitAndCutWhole)
{
    _CorvaData record = Zeroed();
    std::memset(record.Title, 'x', sizeof record.Title);
    std::memset(record.LiveImageTime, 0, sizeof record.LiveImageTime);
    // All 1,024 bytes are filled, yet the reader stops at 1,023, the same limit the writer keeps.
    EXPECT_EQ(corva_data::ReadText(record.Title), std::string(1023, 'x'));

    // The lead byte of a character at the limit and its continuation beyond it: the lead goes.
    std::memset(record.Title, 'a', 1022);
    // Index 1022 is the last byte that is read, so the character's second byte at 1023 is out of
    // reach.
    record.Title[1022] = '\xC3';
    record.Title[1023] = '\xA9';
    EXPECT_EQ(corva_data::ReadText(record.Title), std::string(1022, 'a'));
}

TEST(CorvaData, AnySwitchByteButZeroReadsAsOn)
{
    _CorvaData record = Zeroed();
    const std::uint8_t bytes[corva_data::SwitchCount] = {0, 1, 2, 0x80, 0xFF, 0, 0, 1, 0, 7, 0, 0, 1};
    // Relies on the switches being the first bytes of the record, one byte each and in order.
    // Values such as 2, 0x80 and 0xFF would show a reader that tests for 1 or treats the byte as
    // signed.
    std::memcpy(&record, bytes, sizeof bytes);
    const corva_data::TSwitches switches = corva_data::ReadSwitches(record);
    for (int i = 0; i < corva_data::SwitchCount; ++i)
        EXPECT_EQ(switches[static_cast<std::size_t>(i)], bytes[i] != 0) << "byte " << i;
}

TEST(CorvaData, SwitchesAreWrittenAsZeroOrOneAndMakePermanentOnlyWhenAsked)
{
    corva_data::TSwitches all{};
    all.fill(true);
    _CorvaData record = Zeroed();
    // Neither 0 nor 1, so any write to the byte would show.
    record.MakePermanent = 9;
    corva_data::WriteSwitches(record, all, false);
    EXPECT_EQ(record.MakePermanent, 9) << "a status answer leaves it as it finds it";
    EXPECT_EQ(record.EnableCamera, 1);
    EXPECT_EQ(record.SirenStarted, 1);
    EXPECT_EQ(record.Request, 0) << "the byte after the switches is not one of them";
    corva_data::WriteSwitches(record, all, true);
    EXPECT_EQ(record.MakePermanent, 1);
}

TEST(CorvaData, AStatusAnswerIsMarkedAnsweredAndReadBackWhole)
{
    _CorvaData record = Zeroed();
    // A pending request, so that the test can see the answer clear it; zero in this byte marks the
    // record as answered.
    record.Request = 'S';
    corva_data::TStatusAnswer answer;
    answer.Switches[3] = true;
    answer.InstanceNumber = 4;
    answer.Status = 2;
    // Markup characters go through the record unchanged; nothing is escaped at this level.
    answer.Title = "Garage <&\">";
    answer.LiveImageTime = "12/11/2026 1:02:03 PM";
    answer.LastMotionTime = "Image Unavailable";
    corva_data::WriteStatusAnswer(record, answer);
    EXPECT_EQ(record.Request, 0);
    const corva_data::TStatusAnswer read = corva_data::ReadStatusAnswer(record);
    EXPECT_EQ(read.Switches, answer.Switches);
    EXPECT_EQ(read.InstanceNumber, 4);
    EXPECT_EQ(read.Status, 2);
    EXPECT_EQ(read.Title, answer.Title);
    EXPECT_EQ(read.LiveImageTime, answer.LiveImageTime);
    EXPECT_EQ(read.LastMotionTime, answer.LastMotionTime);
}

// The live image's placeholder and the record's status, from the window's state.
struct WindowStateRow
{
    const char* why;
    bool liveVideo;
    bool bufferEmpty;
    bool displayEmpty;
    bool placeholder;
    bool running;
    TColor panel;
    std::int32_t status;
};

TEST(CorvaData, PlaceholderAndStatusFollowTheWindow)
{
    // With live video the buffer alone decides on the placeholder, without it the display alone:
    // the first two rows set the two against each other, and so do the next two. The status is -1
    // for a stopped window whatever its colour. A running one gives 1 for 0x019CFF, 2 for 0x0000FF
    // and 0 for other colours; the last row, one step away at 0x019CFE, shows that the colour must
    // match exactly.
    const WindowStateRow rows[] = {
        {"live video, buffer empty, display shows a frame", true, true, false, true, true, 0x019CFF, 1},
        {"live video, buffer holds images, display empty", true, false, true, false, true, 0x0000FF, 2},
        {"no live video, display empty, buffer holds images", false, false, true, true, true, 0x00FF00, 0},
        {"no live video, display shows a frame, buffer empty", false, true, false, false, true, 0x000000, 0},
        {"stopped in the alert colour", true, false, false, false, false, 0x0000FF, -1},
        {"stopped in the motion colour", false, true, true, true, false, 0x019CFF, -1},
        {"running in a colour next to the motion colour", true, true, true, true, true, 0x019CFE, 0},
    };
    for (const WindowStateRow& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(corva_data::UsePlaceholderImage(row.liveVideo, row.bufferEmpty, row.displayEmpty), row.placeholder);
        EXPECT_EQ(corva_data::StatusFromPanel(row.running, row.panel), row.status);
    }
}

} // namespace
