// The web server page's exchange (ui/main/facts/webserver.inc) and its start/stop.
#include "ui/pages/web_server_page.h"

#include "engine/corva.h"
#include "platform/guard.h"
#include "remote/corva_web_server.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/page_fields.h"

namespace {

// ReadConfigurationFromPanel and WriteConfigurationToPanel both pass this text, one to recognise
// it in the field and the other to show it, so the two must keep using the same constant.
constexpr const char* UsernamePlaceholder = "Username...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* DefaultPort = "80";

// The pictures of the start/stop button in MenuImageList.
constexpr int StartPicture = 4;
// An index into MenuImageList like StartPicture, so reordering that list's pictures means changing
// both numbers.
constexpr int StopPicture = 5;

} // namespace

// The handlers keep a pointer to the form, so the form must outlive them. Both controls pass on
// their sender, and that is what makes a refused start show its message box.
void InstallWebServerPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    form.StartWebServerButton->OnClick = [f](TObject* sender) { StartWebServerButtonClick(*f, sender); };
    form.WebServerStatusLed1->OnClick = [f](TObject* sender) { StartWebServerButtonClick(*f, sender); };
}

// The tests run in a fixed order: a listening server is stopped without asking AllowStart, which
// matters only when a start is wanted.
void StartWebServerButtonClick(TCorvaForm& f, TObject* sender)
{
    Guarded("TCorvaForm::StartWebServerButtonClick", EventErrorReporter(), [&] {
        // Without an engine or a web server the call ends silently, even for a click.
        if (!f.Corva || !f.Corva->WebServer)
            return;
        TCorvaForm::TCorva& e = *f.Corva;
        TCorvaWebServer& server = *e.WebServer;
        if (server.Listening()) {
            // The log is optional. The record is written before the call, so the attempt is logged
            // even if stopping fails.
            if (e.Log)
                e.Log->WriteRecord("Stopping Web Server");
            server.StopServer();
            return;
        }
        if (server.AllowStart()) {
            if (e.Log)
                e.Log->WriteRecord("Starting Web Server");
            server.StartServer();
            return;
        }
        if (sender)
            Dialogs().MessageBox("Web Server is aready running.\r\nOnly one instance of Quorvane can run a Web Server at any time.",
                                 "Web Server Cannot Start", TMsgIcon::Error, TMsgButtons::Ok);
    });
}

// The state and the client count come from the caller and are not read from the server here. The
// engine's Form must be set, as it is used unchecked.
void ShowWebServerPage(TCorvaForm::TCorva& e, bool listening, int clients)
{
    TCorvaForm& f = *e.Form;
    e.SetStatusLed(f.WebServerStatusLabel, listening);
    e.SetStatusIndicator(f.WebServerStatusLabelButton, true, listening, false);
    f.WebServerStatusLed1->SetActive(listening);
    f.WebServerStatusLed1->SetHint(listening ? "Click to Start/Stop Quorvane Web Server"
                                             : "Click to Start Quorvane Web Server");
    f.WebServerStatusLabel1->SetCaption(listening ? "Web Server Started" : "Web Server Stopped");
    ShowWebServerButton(f, listening);
    f.WebServerClientCountLabel->SetCaption(std::to_string(clients));
}

void ShowWebServerButton(TCorvaForm& f, bool listening)
{
    // One image serves both glyph states, so the picture depends only on whether the server
    // listens.
    const QImage picture = f.MenuImageList->Picture(listening ? StopPicture : StartPicture).toImage();
    f.StartWebServerButton->SetGlyph(TGlyphState::Active, picture);
    f.StartWebServerButton->SetGlyph(TGlyphState::Inactive, picture);
    f.StartWebServerButton->SetCaption(listening ? " Stop Server" : " Start Server");
}

bool TCorvaWebServer::ReadConfigurationFromPanel()
{
    return OnPage(Utility, this, "TCorvaWebServer::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        StartWebAtStartup = f.StartWebAtStartupCheckBox->Checked();
        // A blank port is replaced in the field first, so the next line reads back "80" and the
        // page shows the port that is stored.
        if (TrimText(f.WebServerPortEdit->Text()).empty())
            f.WebServerPortEdit->SetText(DefaultPort);
        Port = TrimText(f.WebServerPortEdit->Text());
        Username = PlaceholderValue(f.WebServerUsernameEdit->Text(), UsernamePlaceholder);
        Password = PlaceholderValue(f.WebServerPasswordEdit->Text(), PasswordPlaceholder);
        // This runs on every read, changed or not, and comes before the restart below so that a
        // restarted server already has the new credentials.
        HttpServer->SetCredentials(Username, Password);
        // A server that listens moves to a changed port at once, not at its next start.
        if (Listening() && Port != listeningPort_) {
            // Port is already updated here. With listeningPort_ "80", typing "8080" restarts the
            // server, while "80 " is trimmed to the same text and leaves it running.
            StopServer();
            StartServer();
        }
    });
}

bool TCorvaWebServer::WriteConfigurationToPanel()
{
    return OnPage(Utility, this, "TCorvaWebServer::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.StartWebAtStartupCheckBox->SetChecked(StartWebAtStartup);
        // An empty Port only shows as "80" here; the member itself stays empty until the page is
        // read back.
        f.WebServerPortEdit->SetText(Port.empty() ? std::string(DefaultPort) : Port);
        f.WebServerUsernameEdit->SetText(PlaceholderShown(Username, UsernamePlaceholder));
        f.WebServerPasswordEdit->SetText(PlaceholderShown(Password, PasswordPlaceholder));
        // The placeholder reads in clear; a password never does.
        f.WebServerPasswordEdit->SetPasswordChar(Password.empty() ? '\0' : '*');
        // The enabled state is taken at this write; ShowWebServerButton changes only the picture
        // and the caption.
        f.StartWebServerButton->SetEnabled(AllowStart());
    });
}
