// The web server page: its settings, its start/stop button and LED, and the display of the
// server's state.
#pragma once

#include "ui/main/corva_form.h"

class TObject;

// Binds the OnClick of StartWebServerButton and WebServerStatusLed1 to StartWebServerButtonClick.
void InstallWebServerPage(TCorvaForm& form);

// The program's one start/stop of the web server: stops a listening server; otherwise starts it
// when no other copy serves, and with a sender (a click) says why it cannot. Without a sender
// (the automatic start) a refusal shows nothing.
void StartWebServerButtonClick(TCorvaForm& form, TObject* sender);

// The server's state on the page (LED, text, button), the status bar's indicator, the System
// Status page's LED and the connection count.
void ShowWebServerPage(TCorvaForm::TCorva& engine, bool listening, int clients);

// The start/stop button's picture and caption for a server that listens or not.
void ShowWebServerButton(TCorvaForm& form, bool listening);
