// The engine built under the main form of a window test, as the program builds it: its data
// folder holds the installed event database and the web server's placeholder picture. A
// construction that fails ends the application, and the terminating flag would cut short every
// later network request of the test process; the test's end always clears it.
#pragma once

#include "engine/corva.h"
#include "platform/application_state.h"
#include "test_support.h"
#include "ui/main/corva_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace videotest {

inline void BuildEngine(TCorvaForm& form, const std::string& dataFolder)
{
    std::filesystem::create_directories(dataFolder + "WWW/images");
    qvtest::WriteFile(dataFolder + "Quorvane.dat", "installed database");
    qvtest::WriteFile(dataFolder + "WWW/images/noimage.jpg", "placeholder jpeg bytes");
    form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
    EXPECT_FALSE(form.Corva->Failed()) << "the engine was not built whole";
    EXPECT_FALSE(ApplicationTerminated());
}

// After the test: whatever it did, the process is not left terminating.
inline void ClearTermination()
{
    SetApplicationTerminated(false);
}

}  // namespace videotest
