// An engine with this process's record lists, for the configuration-file tests: the files live in
// the private data folder.
#pragma once

#include "engine_fixture.h"

#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/proc_reg_data.h"

#include <sys/stat.h>

namespace enginetest {

class ConfigTest : public EngineTest
{
protected:
    // Start-up makes the lists for the instance before the main form; the engine takes them over.
    void BuildInstance(int instance)
    {
        hub->InstanceId = instance;
        hub->ProcRegData = std::make_unique<TProcRegDataList>(hub.get()).release();
        hub->InstRegData = std::make_unique<TInstRegDataList>(hub.get()).release();
        Build();
        ASSERT_FALSE(engine->Failed());
    }
    std::string Data(const std::string& name) const { return folders.data.File(name); }
    static unsigned Mode(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
};

// Instance 1 on its configuration file in the data folder, read and written once, so the file
// holds every setting.
class ConfiguredTest : public ConfigTest
{
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        BuildInstance(1);
        engine->IniFile = Data("Quorvane.ini");
        engine->ReadFromIniFile();
        ASSERT_TRUE(engine->WriteToIniFile());
    }
};

} // namespace enginetest
