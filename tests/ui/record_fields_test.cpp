// The list records' field tables (schedules, SMS gateways, e-mail receivers) against the real
// page: every field survives the page, and every field counts in a comparison.
#include "alarmio/schedule.h"
#include "notify/email_receiver.h"
#include "notify/sms_gateway.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <variant>

namespace {

// Every field of the table away from its default: ticks turned over, texts of their own; the
// numbers are set by the caller where their page has rules (days, dates, times).
template <class R>
void ChangeEveryField(R& record)
{
    int n = 0;
    for (const TRecordField<R>& field : R::Fields()) {
        ++n;
        std::visit(
            [&](auto R::*member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    record.*member = !std::get<bool>(field.Default);
                else if constexpr (std::is_same_v<T, std::string>)
                    record.*member = "Text " + std::to_string(n);
            },
            field.Member);
    }
}

// Each field alone makes two records differ.
template <class R>
void ExpectEveryFieldCompared(const R& record)
{
    int row = 0;
    for (const TRecordField<R>& field : R::Fields()) {
        R other = record;
        std::visit(
            [&](auto R::*member) {
                using T = std::remove_cvref_t<decltype(other.*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    other.*member = !(other.*member);
                else if constexpr (std::is_same_v<T, std::string>)
                    other.*member += "x";
                else
                    other.*member = other.*member + 1;
            },
            field.Member);
        EXPECT_NE(other, record) << "row " << row;
        R copy(other);
        EXPECT_EQ(copy, other) << "row " << row;
        ++row;
    }
}

class RecordFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override { hub_.MainForm = &form_; }

    // A record with every field changed goes onto the page as the only one of its list and comes
    // back into a fresh one; then each field alone makes a copy differ.
    template <class R, class Owner>
    void Check(Owner* owner, const std::function<void(R&)>& setNumbers = {})
    {
        R record(&hub_, owner, 0);
        ChangeEveryField(record);
        if (setNumbers)
            setNumbers(record);
        R written = record;
        ASSERT_TRUE(written.WriteConfigurationToPanel());
        R read(&hub_, owner, 0);
        EXPECT_TRUE(read.ReadConfigurationFromPanel());
        EXPECT_EQ(read, written);
        ExpectEveryFieldCompared(record);
    }

    TCorvaForm form_;
    TUtility hub_;
};

TEST_F(RecordFieldsTest, EveryFieldOfARecordGoesThroughItsPageAndCountsInAComparison)
{
    TScheduler scheduler(&hub_);
    Check<TSchedule>(scheduler.Configuration.get(), [](TSchedule& schedule) {
        schedule.DaysOfWeek = TSchedule::Monday | TSchedule::Wednesday | TSchedule::Sunday;
        schedule.StartDate = 45000;
        schedule.StopDate = 45010;
        schedule.StartTime = 0.25;  // 06:00
        schedule.StopTime = 0.75;   // 18:00
    });
    TSMS sms(&hub_);
    // The MMS page shows an empty prefix as its default, which it reads back.
    Check<TSMSGateway>(sms.Configuration.get(),
                       [](TSMSGateway& gateway) { gateway.MMSConfig->FTPFileNamePrefix = "Quorvane"; });
    TEmail email(&hub_);
    Check<TEmailReceiver>(email.Configuration.get());
}

// A new record starts at its table's defaults; a schedule's dates and times start at now.
TEST_F(RecordFieldsTest, NewRecordsStartAtTheirDefaults)
{
    TEmail email(&hub_);
    const TEmailReceiver receiver(&hub_, email.Configuration.get(), 0);
    EXPECT_FALSE(receiver.Enabled);
    EXPECT_EQ(receiver.Address, "");
    TSMS sms(&hub_);
    const TSMSGateway gateway(&hub_, sms.Configuration.get(), 0);
    EXPECT_FALSE(gateway.UseForPanic);
    EXPECT_EQ(gateway.URL, "");
    TScheduler scheduler(&hub_);
    const TSchedule schedule(&hub_, scheduler.Configuration.get(), 0);
    EXPECT_EQ(schedule.DaysOfWeek, 127);
    EXPECT_TRUE(schedule.Recurring);
    EXPECT_TRUE(schedule.EnableRecorder);
    EXPECT_TRUE(schedule.EnableSecurity);
    EXPECT_FALSE(schedule.EnableStartDate);
    EXPECT_GT(schedule.StartDate, 40000);  // today, not the table's 0
    EXPECT_EQ(schedule.StopDate, schedule.StartDate);
}

} // namespace
