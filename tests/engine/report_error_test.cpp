// The engine's error reporter: what is logged, shown and asked for each combination of the
// error-report switch, the report's offer and silent flags, a running settings test and a
// terminating application.
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;

struct ReportCase
{
    const char* name;
    bool switchOn;      // "Enable Error Messages"
    bool offer;
    bool silent;
    int testsRunning;
    bool terminating;
    bool logged;
    bool errorBox;      // the message alone, with an OK button, during a settings test
    bool question;      // "Send Error Information to the Quorvane Support Center?"
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}


class ReportError : public EngineTest, public ::testing::WithParamInterface<ReportCase>
{
};

TEST_P(ReportError, LogsShowsAndAsksAsTheSwitchAndFlagsSay)
{
    const ReportCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    hub->OfferErrorReports = c.switchOn;
    engine->TestsRunning = c.testsRunning;
    const std::string where = "TSample::Operation";
    const std::string message = "Camera at http://admin:secret@cam.example/ did not answer";
    const std::string shown = "Camera at http://***@cam.example/ did not answer";
    if (c.errorBox)
        dialogs->ExpectMessageBox(idOk, shown);
    if (c.question)
        dialogs->ExpectMessageBox(idNo, shown);
    if (c.terminating)
        SetApplicationTerminated(true);
    const std::string logBefore = LogText();

    // Through the hub's callback, as every class on the user-interface thread reports.
    const bool result = hub->ErrorCallback(hub->ErrorData, where, message, c.offer, c.silent);

    EXPECT_TRUE(result);  // declined or not asked: handled
    EXPECT_EQ(hub->LastError, message);
    const std::string added = LogText().substr(logBefore.size());
    if (c.logged) {
        EXPECT_NE(added.find(" - " + where + ": " + shown + "\r\n"), std::string::npos) << added;
    } else {
        EXPECT_EQ(added, "");
    }
    EXPECT_EQ(added.find("secret"), std::string::npos);

    const std::vector<TDialogCall> calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.errorBox) + static_cast<size_t>(c.question));
    std::size_t next = 0;
    if (c.errorBox) {
        EXPECT_EQ(calls[next].Text, shown);
        EXPECT_EQ(calls[next].Caption, where);
        EXPECT_EQ(calls[next].Icon, TMsgIcon::Error);
        EXPECT_EQ(calls[next].Buttons, TMsgButtons::Ok);
        ++next;
    }
    if (c.question) {
        EXPECT_EQ(calls[next].Text, shown + "\r\n\r\nSend Error Information to the Quorvane Support Center?");
        EXPECT_EQ(calls[next].Caption, where);
        EXPECT_EQ(calls[next].Icon, TMsgIcon::Error);
        EXPECT_EQ(calls[next].Buttons, TMsgButtons::YesNo);
        EXPECT_FALSE(calls[next].OnTop);  // the main form exists: an ordinary box
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportError,
    ::testing::Values(
        //          name                          switch offer  silent tests term   logged box    question
        ReportCase{"SwitchOffPlain",               false, false, false, 0,   false, true,  false, false},
        ReportCase{"SwitchOffOffered",             false, true,  false, 0,   false, true,  false, true},
        ReportCase{"SwitchOffSilentOffered",       false, true,  true,  0,   false, true,  false, true},
        ReportCase{"SwitchOffSilent",              false, false, true,  0,   false, true,  false, false},
        ReportCase{"SwitchOnPlain",                true,  false, false, 0,   false, true,  false, true},
        ReportCase{"SwitchOnOffered",              true,  true,  false, 0,   false, true,  false, true},
        ReportCase{"SwitchOnSilent",               true,  false, true,  0,   false, true,  false, false},
        ReportCase{"SwitchOnSilentOffered",        true,  true,  true,  0,   false, true,  false, false},
        ReportCase{"EmailTestSwitchOff",           false, false, false, 2,   false, true,  true,  false},
        ReportCase{"EmailTestSwitchOn",            true,  false, false, 2,   false, true,  true,  true},
        ReportCase{"RemoteTestSilentSwitchOn",     true,  false, true,  128, false, true,  true,  false},
        ReportCase{"TwoTestsOffered",              false, true,  false, 4|8, false, true,  true,  true},
        // While the application ends a report is only recorded as the last error.
        ReportCase{"TerminatingSwitchOnOffered",   true,  true,  false, 0,   true,  false, false, false},
        ReportCase{"TerminatingDuringTest",        true,  false, false, 2,   true,  false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ReportErrorWithoutAnEngineIsNotHandled)
{
    EXPECT_FALSE(TCorvaForm::TCorva::ReportError(nullptr, "TSample::Operation", "lost", false, false));
}

} // namespace
