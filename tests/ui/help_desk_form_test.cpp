// The help-desk ticket form against a help desk played by a loopback HTTPS server whose test
// authority the hub trusts: the checks of the fields, the address filter, the ticket as the help
// desk receives it, and what the user sees for each outcome.
#include "ui/windows/help_desk_form.h"

#include "dialog_script.h"
#include "gui_actions.h"
#include "loopback_http_server.h"
#include "runtime/hub_fixture.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/memo.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/main/corva_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using qvtest::After;

using qvtest::TLoopbackServer;
using qvtest::TReply;
using qvtest::TSeenRequest;

// The query's names and decoded values in their order.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target)
{
    // Only percent escapes are undone here. A plus sign stays a plus, so a sender that wrote
    // blanks as "+" would fail the comparison with the ticket's texts.
    const auto decode = [](const std::string& text) {
        return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    const size_t mark = target.find('?');
    if (mark == std::string::npos)
        return pairs;
    // The query is split before it is decoded, so an escaped ampersand stays inside its value:
    // "s=a%26b&t=1" gives s with "a&b" and t with "1".
    for (const QByteArray& part : QByteArray::fromStdString(target.substr(mark + 1)).split('&')) {
        const std::string text = part.toStdString();
        // Only the first equals sign separates name from value. A part without one becomes a name
        // with an empty value, because substr with npos takes the whole part.
        const size_t eq = text.find('=');
        pairs.emplace_back(decode(text.substr(0, eq)), eq == std::string::npos ? "" : decode(text.substr(eq + 1)));
    }
    return pairs;
}

// Types the text into the widget as a keyboard would, one key event per character.
void Type(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        const int key = ch == '\t'   ? int(Qt::Key_Tab)
                        : ch == '\b' ? int(Qt::Key_Backspace)
                        : ch.unicode() < 32 ? int(Qt::Key_A) + ch.unicode() - 1
                        : ch.unicode() < 128 ? ch.toUpper().unicode()
                                             : int(Qt::Key_unknown);
        const Qt::KeyboardModifiers mods = ch.unicode() < 32 && ch != '\t' && ch != '\b' ? Qt::ControlModifier
                                                                                          : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods, QString(ch));
        // sendEvent hands the event straight to the widget and returns once it is handled, so the
        // typing depends neither on the focus nor on an active window.
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

// One certificate authority serves the whole suite, while each test gets its own hub, form and
// dialog script. Message boxes and opened pages are answered and recorded by the script, so a test
// first says which box it expects, then acts, then reads the recorded calls through Boxes or
// Opened.
class HelpDeskFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        certs_ = new qvtest::TempDir;
        authority_ = new qvtest::TTestAuthority;
        // Failure is only remembered here; SetUp then skips each test, because no HTTPS help desk
        // can be played without the certificate.
        made_ = qvtest::MakeTestAuthority(certs_->Path(), *authority_);
    }
    static void TearDownTestSuite()
    {
        delete authority_;
        delete certs_;
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so hub, form, scope and script stay null.
        // TearDown still runs after a skip and has to cope with that.
        if (!made_)
            GTEST_SKIP() << "openssl cannot make a test authority here";
        hub = std::make_unique<TUtility>();
        // The hub trusts the test authority only through this setting. A test can take the trust
        // away again by emptying it.
        hub->HttpClient->CAFile = authority_->CAFile;
        form = std::make_unique<THelpDeskForm>(hub.get());
        form->Show();
        QApplication::processEvents();
        script = qvtest::InstallDialogScript(scope);
    }

    void TearDown() override
    {
        // A box that was expected but never shown fails the test here, so a test must not announce
        // a box that it does not provoke. The pointer is null after a skipped SetUp.
        if (script)
            qvtest::ExpectAllAnswered(*script);
        // The form was built on a plain pointer to the hub, so it goes first. The dialog scope is
        // still in place while the form is destroyed.
        form.reset();
        scope.reset();
    }

    // A help desk answering every request with the reply; its port becomes the hub's server.
    std::unique_ptr<TLoopbackServer> HelpDesk(TReply reply)
    {
        // The reply is captured by value because the parameter is gone when this method returns,
        // while the server goes on answering with it.
        auto server = std::make_unique<TLoopbackServer>([reply](const TSeenRequest&) { return reply; },
                                                        authority_->CertFile, authority_->KeyFile);
        // The port differs from server to server, so the hub is pointed anew at each one. The
        // caller has to hold the returned server for as long as requests are expected; when its
        // pointer goes, the server goes too.
        hub->HelpDeskHost = "127.0.0.1:" + std::to_string(server->Port());
        return server;
    }

    // The texts are set directly and not typed, so the address field's key filter has no part in
    // them and a test can put in what a user could not type.
    void Fill(const std::string& name, const std::string& email, const std::string& subject,
              const std::string& message)
    {
        form->NameEdit->SetText(name);
        form->EmailEdit->SetText(email);
        form->SubjectEdit->SetText(subject);
        form->MessageMemo->SetText(message);
    }
    void FillValid() { Fill("Ann Lee", "ann@example.org", "Camera", "It stopped."); }

    std::vector<std::string> Texts() const
    {
        // The order is that of Fill's parameters, so what was filled in and what is read back can
        // be compared index by index.
        return {form->NameEdit->Text(), form->EmailEdit->Text(), form->SubjectEdit->Text(),
                form->MessageMemo->Text()};
    }

    std::vector<TDialogCall> Boxes() const
    {
        std::vector<TDialogCall> boxes;
        // The result covers the whole test so far, not just the last action. Tests that loop over
        // rows therefore compare the count with an earlier one or look at the last box.
        for (const TDialogCall& call : script->Calls())
            if (call.Kind == TDialogKind::MessageBox)
                boxes.push_back(call);
        return boxes;
    }
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> urls;
        for (const TDialogCall& call : script->Calls())
            if (call.Kind == TDialogKind::OpenUrl)
                urls.push_back(call.Text);
        return urls;
    }

    static inline qvtest::TempDir* certs_ = nullptr;
    static inline qvtest::TTestAuthority* authority_ = nullptr;
    static inline bool made_ = false;
    // Members are destroyed in reverse order, so the folders are there before the hub is made and
    // outlast both the hub and the form.
    hubtest::Folders folders;
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<THelpDeskForm> form;
    std::unique_ptr<TScopedDialogs> scope;
    TScriptedDialogs* script = nullptr;
};

// The form opens centred on the main window, and wholly on the work area wherever that window
// lies: beside an edge the centring put the form's captions or title bar off the screen (at 200 %
// x = -160).
TEST_F(HelpDeskFormTest, TheFormOpensCentredOnTheWindowButWhollyOnTheWorkArea)
{
    TCorvaForm main;
    hub->MainForm = &main;
    main.Show();
    QApplication::processEvents();
    QWidget* window = main.Widget();
    QWidget* desk = form->Widget();
    const QRect area = (desk->screen() ? desk->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // Only a form narrower than the work area can lie wholly on it at either side; without this
    // the cases below could not be met.
    ASSERT_LT(desk->width(), area.width());
    // In the four edge cases plain centring would push the form out. With the window's centre 10
    // pixels from the left edge, a form 600 wide would begin 290 pixels outside the area. Only the
    // middle case can ask for both centring and fitting.
    const struct
    {
        const char* why;
        QPoint centre;  // the main window's
        bool centred;
    } cases[] = {
        {"the window in the middle", area.center(), true},
        {"beside the left edge", QPoint(area.left() + 10, area.center().y()), false},
        {"beside the right edge", QPoint(area.right() - 10, area.center().y()), false},
        {"above the top edge", QPoint(area.center().x(), area.top() - 40), false},
        {"past the bottom edge", QPoint(area.center().x(), area.bottom() + 40), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // move places the corner of the frame, so half the frame's size is taken off the wanted
        // centre.
        window->move(c.centre - QPoint(window->frameGeometry().width() / 2, window->frameGeometry().height() / 2));
        // The form is already showing from SetUp, so it is hidden and shown again to be placed
        // against the window's new position.
        form->Hide();
        form->Show();
        QApplication::processEvents();
        const QRect placed = desk->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                           << placed.height();
        if (c.centred) {
            // Halving odd sizes can shift a centre by a pixel on each axis, hence a total of 2 is
            // allowed.
            EXPECT_LE((placed.center() - window->frameGeometry().center()).manhattanLength(), 2);
        }
    }
    // The main form is a local of this test and dies before the hub, which must not keep a pointer
    // to it.
    hub->MainForm = nullptr;
}

TEST_F(HelpDeskFormTest, TheFirstMissingFieldIsNamedAndNothingIsSent)
{
    // The server is there to catch a request that should not be made; it lives through all the
    // rows, so one look at the end covers every one of them.
    auto server = HelpDesk(TReply{});
    struct Row
    {
        const char* why;
        std::vector<std::string> texts;  // name, address, subject, message
        const char* box;
    };
    // The first row leaves all four fields at their placeholders and still expects just the name
    // to be reported, which fixes where the checks begin. The last row has every field filled, so
    // only the form of the address is at fault.
    const Row rows[] = {
        {"every placeholder", {THelpDeskForm::NameHint, THelpDeskForm::EmailHint, THelpDeskForm::SubjectHint,
                               THelpDeskForm::MessageHint}, "Name is required!"},
        {"a name of blanks", {"   ", "ann@example.org", "s", "m"}, "Name is required!"},
        {"no address", {"Ann", "", "s", "m"}, "Email Address is required!"},
        {"the address placeholder", {"Ann", THelpDeskForm::EmailHint, "s", "m"}, "Email Address is required!"},
        {"no subject", {"Ann", "ann@example.org", " ", "m"}, "Message Subject is required!"},
        {"the body placeholder", {"Ann", "ann@example.org", "s", THelpDeskForm::MessageHint},
         "Message Body is required!"},
        {"a body of blank lines", {"Ann", "ann@example.org", "s", " \r\n \r\n"}, "Message Body is required!"},
        {"two at signs", {"Ann", "a@@b", "s", "m"}, "Valid Email Address is required!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Fill(row.texts[0], row.texts[1], row.texts[2], row.texts[3]);
        // The texts are read back before the click, as the fields hold them; the trimming to
        // compare with is applied further down. A name of three blanks must thus come out empty.
        const std::vector<std::string> trimmed = Texts();
        const size_t before = Boxes().size();
        script->ExpectMessageBox(idOk, row.box);
        form->SendButtonClick(form->SendButton);
        const std::vector<TDialogCall> boxes = Boxes();
        // An assertion and not an expectation, because back() below needs a box to be there.
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().Text, row.box);
        EXPECT_EQ(boxes.back().Caption, "HelpDesk Parameter Missing");
        EXPECT_EQ(boxes.back().Icon, TMsgIcon::Error);
        EXPECT_EQ(form->ModalResult(), mrNone);
        // The texts stay, trimmed.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Texts()[i], std::string(QString::fromStdString(trimmed[i]).trimmed().toStdString()));
    }
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HelpDeskFormTest, TheAddressTestTakesOneAtBetweenWordCharactersDotsAndHyphens)
{
    // Blanks around an address are forgiven, blanks inside it are not. The entry with a line break
    // has a well-formed address on each of its lines, so a test that matched line by line would
    // wrongly take it.
    const std::pair<const char*, bool> addresses[] = {
        {"a.b-c_d@host.example", true}, {"  ann@example.org ", true}, {"ANN@EXAMPLE.ORG", true},
        {"a@@b", false},                 {"ab", false},                {"a b@c", false},
        {"a@b\nc@d", false},             {"@host", false},             {"ann@", false},
        {"a+b@c", false},
    };
    for (const auto& [address, valid] : addresses)
        EXPECT_EQ(form->ValidAddress(address), valid) << address;
}

TEST_F(HelpDeskFormTest, TheAddressKeepsOnlyItsCharactersWhenTypedButAPasteGoesInWhole)
{
    QLineEdit* line = qobject_cast<QLineEdit*>(form->EmailEdit->Widget());
    ASSERT_NE(line, nullptr);
    form->EmailEdit->SetText("");
    line->setFocus();
    // The refused keys are a plus, a blank, a tab, an accented letter, Ctrl+A and Ctrl+V. Had
    // Ctrl+A selected the text, the final "x" would have replaced it all; that "x" lands at the
    // end shows that neither shortcut took effect.
    Type(line, QString::fromUtf8("aZ09@.-_+ \t\xC3\xA9") + QChar(1) + QChar(22) + "x");
    EXPECT_EQ(form->EmailEdit->Text(), "aZ09@.-_x");
    // Backspace has to pass the filter: the two of them take away "x" and then the underscore.
    Type(line, "\b\b");
    EXPECT_EQ(form->EmailEdit->Text(), "aZ09@.-");

    // A paste through the menu is not filtered: the address test catches what is wrong with it.
    form->EmailEdit->SetText("");
    ASSERT_TRUE(qvtest::PasteThroughMenu(line, "a b@c"));
    EXPECT_EQ(form->EmailEdit->Text(), "a b@c");

    auto server = HelpDesk(TReply{});
    form->NameEdit->SetText("Ann");
    form->SubjectEdit->SetText("s");
    form->MessageMemo->SetText("m");
    // The name, subject and message are filled, so the check gets as far as the pasted address,
    // whose inner blank makes it invalid.
    script->ExpectMessageBox(idOk, "Valid Email Address is required!");
    form->SendButtonClick(form->SendButton);
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HelpDeskFormTest, TheHelpDeskReceivesTheTicketWithEveryValueWhole)
{
    auto server = HelpDesk(TReply{200, "OK", "thanks", {}, 0});
    // The lists count from 0 and the ticket from 1: index 2 arrives as department 3, and index 3
    // as priority 4.
    form->DeptComboBox->SetItemIndex(2);      // Other
    form->PriorityComboBox->SetItemIndex(3);  // Critical
    // These characters have a meaning of their own in an address. Unescaped, the ampersand would
    // cut the subject short, the hash would end the query and the percent sign would start an
    // escape.
    const std::string subject = "a b&c+d=e#f%g";
    const std::string message = "First line\r\nSecond & last=1\r\n100% done #3";
    Fill(" Ann Lee ", "ann.lee@example.org", subject, message);
    script->ExpectMessageBox(idOk, "Help Desk ticket submitted successfully");
    form->SendButtonClick(form->SendButton);

    const auto seen = server->Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method, "GET");
    EXPECT_EQ(seen[0].Target.substr(0, seen[0].Target.find('?')), "/help/index.html");
    // Vectors compare element by element, so the order of the parameters is checked along with
    // their values, and an extra or repeated one fails too. The name was filled in with blanks
    // around it and must arrive without them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CT_Phat", "true"},   {"CT_Name", "Ann Lee"},  {"CT_Email", "ann.lee@example.org"},
        {"CT_Priority", "4"},  {"CT_Subject", subject}, {"CT_Message", message},
        {"CT_Department", "3"}, {"CT_Notify", "on"},
    };
    EXPECT_EQ(QueryOf(seen[0].Target), expected);
    const TDialogCall box = Boxes().back();
    EXPECT_EQ(box.Caption, "Quorvane Help Desk");
    EXPECT_EQ(box.Icon, TMsgIcon::Information);
    EXPECT_EQ(form->ModalResult(), mrOk);

    // The texts stay for the next ticket, also after the form was closed and shown again.
    form->Hide();
    form->Show();
    QApplication::processEvents();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Ann Lee", "ann.lee@example.org", subject, message}));
}

TEST_F(HelpDeskFormTest, ATicketTheHelpDeskDidNotTakeIsReportedAndTheFormKeepsItsTexts)
{
    struct Row
    {
        const char* why;
        TReply reply;
        bool trusted;
        bool refused;
        const char* reason;  // part of the second line
    };
    // The rows fail at different stages: an error status, an answer delayed by 20 seconds against
    // a limit of 1.5, a certificate the hub has no authority for, and a port that refuses the
    // connection. Only the status rows fix part of the reason.
    const Row rows[] = {
        {"not found", TReply{404, "Not Found", "", {}, 0}, true, false, "404"},
        {"server error", TReply{500, "Internal Server Error", "", {}, 0}, true, false, "500"},
        {"no answer", TReply{200, "OK", "", {}, 20000}, true, false, ""},
        {"an unknown authority", TReply{}, false, false, ""},
        {"a refused connection", TReply{}, true, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A server that answers has time to, on a loaded machine too; the one that never answers
        // is given up on sooner.
        hub->HttpClient->Timeout = row.reply.DelayMs > 0 ? 1500 : 15000;
        auto server = HelpDesk(row.reply);
        // This replaces the address that HelpDesk has just set; the server itself runs on unused
        // for this row.
        if (row.refused)
            hub->HelpDeskHost = "127.0.0.1:" + std::to_string(TLoopbackServer::RefusedPort());
        // Set in every row, so the row after the untrusted one has the authority back.
        hub->HttpClient->CAFile = row.trusted ? authority_->CAFile : "";
        Fill("Ann", "ann@example.org", "Secret subject", "Body");
        const std::vector<std::string> texts = Texts();
        script->ExpectMessageBox(idOk, "Help Desk ticket could not be submitted");
        form->SendButtonClick(form->SendButton);
        const TDialogCall box = Boxes().back();
        EXPECT_EQ(box.Caption, "Quorvane Help Desk");
        EXPECT_EQ(box.Icon, TMsgIcon::Error);
        const size_t lineBreak = box.Text.find("\r\n");
        ASSERT_NE(lineBreak, std::string::npos) << box.Text;
        EXPECT_FALSE(box.Text.substr(lineBreak + 2).empty());
        // The search starts at the line break, so a status code in the first line would not do. An
        // empty reason is found there at once, which leaves only the check above that the second
        // line has some text.
        EXPECT_NE(box.Text.find(row.reason, lineBreak), std::string::npos) << box.Text;
        EXPECT_EQ(form->ModalResult(), mrNone);
        EXPECT_EQ(Texts(), texts);
        // The form must be ready for another try after a failure, not left in its sending state.
        EXPECT_FALSE(form->Sending());
    }
    for (const TDialogCall& box : Boxes())
        EXPECT_EQ(box.Text.find("successfully"), std::string::npos);
    // Nothing of the ticket reaches the log.
    const std::string log = qvtest::ReadFile(folders.data.File("Quorvane.log"));
    EXPECT_EQ(log.find("CT_"), std::string::npos);
    EXPECT_EQ(log.find("Secret"), std::string::npos);
}

TEST_F(HelpDeskFormTest, WhileTheHelpDeskThinksTheProgramRunsOnAndASecondSubmitSendsNothing)
{
    auto server = HelpDesk(TReply{200, "OK", "", {}, 3000});
    FillValid();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    bool secondTried = false;
    // The second click comes 300 ms into the 3-second wait, from within SendButtonClick, which is
    // still running. That works only if the wait lets events through, and secondTried proves that
    // it did.
    const auto pending300 = After(300, [&] {
        secondTried = true;
        EXPECT_TRUE(form->Sending());
        form->SendButton->Click();
    });
    script->ExpectMessageBox(idOk, "submitted successfully");
    form->SendButtonClick(form->SendButton);
    EXPECT_TRUE(secondTried);
    // About 30 ticks fit into the wait; asking for 3 leaves room for a slow machine and still
    // fails if the wait blocks the program.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(form->ModalResult(), mrOk);
}

// The ticket waits with the program's events running, and meanwhile the network test or another
// request may wait on a slow site: each goes through, neither is lost to the other as "busy".
TEST_F(HelpDeskFormTest, ATicketAndAnotherRequestWaitingTogetherBothGoThrough)
{
    TLoopbackServer slowSite([](const TSeenRequest&) { return TReply{200, "OK", "up", {}, 1500}; });
    TLoopbackServer site([](const TSeenRequest&) { return TReply{200, "OK", "up", {}, 0}; });
    FillValid();

    // The hub's own client held by a slow request when the user submits the ticket.
    {
        auto desk = HelpDesk(TReply{200, "OK", "", {}, 0});
        script->ExpectMessageBox(idOk, "submitted successfully");
        bool clicked = false;
        // The click falls 200 ms into the 1.5-second request below, so the ticket is sent and
        // answered inside that request's wait. The outer request must still return its own body
        // afterwards.
        const auto submit = After(200, [&] {
            clicked = true;
            QTest::mouseClick(form->SendButton->Widget(), Qt::LeftButton);
        });
        EXPECT_EQ(hub->HttpGet(slowSite.Base() + "/", nullptr, false, false, -1), "up");
        ASSERT_TRUE(clicked);
        EXPECT_EQ(desk->Requests().size(), 1u);
        EXPECT_EQ(form->ModalResult(), mrOk);
    }
    // The network test while a slow ticket waits on the help desk finds the network up.
    {
        auto desk = HelpDesk(TReply{200, "OK", "", {}, 1500});
        // The first half left mrOk in the form; it is cleared so that the second ticket starts
        // from an open form.
        form->SetModalResult(mrNone);
        script->ExpectMessageBox(idOk, "submitted successfully");
        int tested = 0;
        bool connected = false;
        // Now the nesting is reversed: the network test runs inside the ticket's wait and asks the
        // quick site, so it is done long before the help desk answers at 1.5 seconds.
        const auto test = After(200, [&] {
            ++tested;
            connected = hub->IsConnected(3, site.Base() + "/");
        });
        QTest::mouseClick(form->SendButton->Widget(), Qt::LeftButton);
        EXPECT_EQ(tested, 1);
        EXPECT_TRUE(connected);
        EXPECT_EQ(desk->Requests().size(), 1u);
        EXPECT_EQ(site.Requests().size(), 1u);
    }
}

TEST_F(HelpDeskFormTest, CancelOrTheCloseButtonEndsATicketOnItsWay)
{
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close button" : "Cancel");
        // The answer is held back for a minute, so the ticket ends early only through the user's
        // click.
        auto server = HelpDesk(TReply{200, "OK", "", {}, 60000});
        FillValid();
        // The round before this one left Cancel's result behind, which would spoil the check for
        // the close button.
        form->SetModalResult(mrNone);
        // The user gives up once the help desk has the request.
        QTimer watch;
        // Polling the server's list makes sure that the request has arrived before the click; a
        // fixed delay might cancel before anything was sent.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (server->Requests().empty())
                return;
            // Stopped before the click, so that a further tick cannot press the button a second
            // time.
            watch.stop();
            (byClose ? form->SysCloseButton : form->CancelButton)->Click();
        });
        watch.start(20);
        form->SendButtonClick(form->SendButton);
        EXPECT_FALSE(form->Sending());
        EXPECT_EQ(server->Requests().size(), 1u);
        EXPECT_TRUE(Boxes().empty());  // neither success nor failure: the user gave up
        // Cancel's own result closes the form; the close button's ends only a modal showing.
        EXPECT_EQ(form->ModalResult(), byClose ? mrNone : mrCancel);
    }
}

// Escape cancels the ticket wherever the focus is, and Enter submits it from the lists and the
// one-line fields; in the message Enter starts a new line. Neither key did anything, and the
// address field's filter took both for characters it refuses.
TEST_F(HelpDeskFormTest, EscapeCancelsAndEnterSubmitsAsADialogsKeysDo)
{
    auto server = HelpDesk(TReply{});
    // The keys below go to the window and from there to the focused control, which needs the
    // window to be active.
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    // The address is left empty in every row, so a submit shows itself by the box that names it,
    // without any ticket being sent. Key_Enter is the keypad's key and must act like Key_Return.
    struct Row
    {
        TControl* field;
        Qt::Key key;
        int result;
        bool submits;  // the missing address is named
    } rows[] = {
        {form->DeptComboBox, Qt::Key_Escape, mrCancel, false}, {form->NameEdit, Qt::Key_Escape, mrCancel, false},
        {form->EmailEdit, Qt::Key_Escape, mrCancel, false},    {form->MessageMemo, Qt::Key_Escape, mrCancel, false},
        {form->PriorityComboBox, Qt::Key_Return, mrNone, true}, {form->NameEdit, Qt::Key_Return, mrNone, true},
        {form->EmailEdit, Qt::Key_Return, mrNone, true},       {form->SubjectEdit, Qt::Key_Enter, mrNone, true},
        {form->MessageMemo, Qt::Key_Return, mrNone, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field->Name() + " " + QKeySequence(row.key).toString().toStdString());
        // Filled again for each row, because a new line in the message would otherwise carry over
        // into the next comparison.
        Fill("Ann", "", "Camera", "It stopped.");
        form->SetModalResult(mrNone);
        row.field->SetFocus();
        QApplication::processEvents();
        const size_t boxes = Boxes().size();
        if (row.submits)
            script->ExpectMessageBox(idOk, "Email Address is required!");
        // Sent to the native window and not to the field, so the key takes the route of a real
        // one, past any handling the form does before the focused control gets it.
        QTest::keyClick(form->Widget()->windowHandle(), row.key);
        QApplication::processEvents();
        EXPECT_EQ(form->ModalResult(), row.result);
        EXPECT_EQ(Boxes().size(), boxes + (row.submits ? 1 : 0));
        const bool newLine = row.field == form->MessageMemo && row.key == Qt::Key_Return;
        EXPECT_EQ(form->MessageMemo->Text() != "It stopped.", newLine) << form->MessageMemo->Text();
        // An Escape or Enter taken for a character would show up in the empty address.
        EXPECT_EQ(form->EmailEdit->Text(), "");
    }
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HelpDeskFormTest, ShowingPutsPlaceholdersBackAndTheColumnsFollowTheWidth)
{
    // A field with nothing but blanks or line breaks counts as empty and gets its placeholder when
    // the form is shown; the subject has a text and is merely trimmed.
    Fill("  ", "", " Topic ", "\r\n");
    form->Hide();
    form->Show();
    QApplication::processEvents();
    EXPECT_EQ(Texts(), (std::vector<std::string>{THelpDeskForm::NameHint, THelpDeskForm::EmailHint, "Topic",
                                                 THelpDeskForm::MessageHint}));
    // Entering a field that shows its placeholder empties it; one with a text keeps it.
    form->EditEnter(form->NameEdit);
    form->EditEnter(form->SubjectEdit);
    form->EditEnter(form->MessageMemo);
    // The address still shows its placeholder because it is the one field that was not entered.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", THelpDeskForm::EmailHint, "Topic", ""}));

    form->Widget()->resize(800, 480);
    QApplication::processEvents();
    // The figures below hold for a panel of exactly this width: the left column runs from 3 to
    // 392, a gap of 4 follows, and the right one runs from 396 to 785, leaving 15 at the right
    // side.
    ASSERT_EQ(form->FormPanel->Width(), 800);
    EXPECT_EQ(form->DeptComboBox->Width(), 389);
    EXPECT_EQ(form->NameEdit->Width(), 389);
    EXPECT_EQ(form->DeptComboBox->Left(), 3);
    EXPECT_EQ(form->PriorityComboBox->Left(), 396);
    EXPECT_EQ(form->EmailEdit->Left(), 396);
    EXPECT_EQ(form->EmailEdit->Width(), 389);
}

TEST_F(HelpDeskFormTest, WebOpensTheHelpDeskPageAndClosesWithCancel)
{
    // No server runs here, as the page is only handed to the dialog script, which records it. The
    // port has to survive into the address.
    hub->HelpDeskHost = "help.example.org:8443";
    form->HelpDeskButton->Click();
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://help.example.org:8443/help/index.html"});
    EXPECT_EQ(form->ModalResult(), mrCancel);
}

TEST_F(HelpDeskFormTest, WithoutAHelpDeskServerSubmitAndWebSaySoAndDoNothing)
{
    // A lone blank counts as no server at all, not as a host name.
    hub->HelpDeskHost = " ";
    FillValid();
    // One box is for the submit and one for the web button. The fields are valid, so the submit is
    // stopped by the missing server and not by a field check.
    script->ExpectMessageBox(idOk, "No help-desk server is set").ExpectMessageBox(idOk, "No help-desk server is set");
    form->SendButtonClick(form->SendButton);
    EXPECT_EQ(form->ModalResult(), mrNone);
    form->HelpDeskButton->Click();
    EXPECT_TRUE(Opened().empty());
    for (const TDialogCall& box : Boxes())
        EXPECT_EQ(box.Caption, "Quorvane Help Desk");
}

} // namespace
