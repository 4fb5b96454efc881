// TCorvaWebServer: the built-in web server: the status page of every running copy, their images
// and the switches a browser may change.
#pragma once

#include "runtime/lifetime_record.h"

class IniFile;
class TUtility;

class TCorvaWebServer
{
    TLifetimeNote note_{"TCorvaWebServer"};

public:
    explicit TCorvaWebServer(TUtility* utility);
    // Stops the server when it runs.
    ~TCorvaWebServer();
    TCorvaWebServer(const TCorvaWebServer&) = delete;
    TCorvaWebServer& operator=(const TCorvaWebServer&) = delete;

    // Section "WebServer"; null: the engine's configuration file. There is no separate
    // Initialise: reading starts from the defaults itself.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadConfigurationFromPanel();
    bool WriteConfigurationToPanel();

    TUtility* Utility;  // not owned
};
