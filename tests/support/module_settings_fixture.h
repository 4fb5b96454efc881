// A notification module's settings on a real INI file in a private data folder, with the hub's
// reports captured and the engine link recorded: what the modules' settings suites start from.
#pragma once

#include "platform/ini_file.h"
#include "recording_engine_link.h"
#include "runtime/hub_fixture.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

template <class TModule>
class ModuleSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        link.File = folders.data.File("Quorvane.ini");
        hub.Engine = &link;
    }
    void TearDown() override { hub.Engine = nullptr; }

    typename TModule::TConfiguration& Settings() { return *module.Configuration; }
    // Reads the module's section from a file holding text.
    bool Read(const std::string& text)
    {
        WriteFile(link.File, text);
        IniFile ini(link.File);
        return Settings().ReadFromIniFile(&ini);
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    RecordingEngineLink link;
    TUtility hub;
    TModule module{&hub};
};

} // namespace qvtest
