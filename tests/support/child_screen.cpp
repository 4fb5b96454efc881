/*
 * Runs the current GoogleTest test again in a child process of the same program, on an offscreen
 * Qt screen of the wanted size and scale, and checks that it passed there. The child finds an
 * environment variable set, which OnChildScreen reads. A test must ask that first and call
 * PassesOnScreen only when it is false, or each child would start another.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

// The child runs on a screen of their own. They need GoogleTest, so they are kept out of
// test_support.cpp: the optimised tree builds that file into a benchmark, without GoogleTest.
namespace qvtest {

namespace {
constexpr const char* ChildScreenMark = "QV_TEST_CHILD_SCREEN";
} // namespace

bool OnChildScreen() { return qEnvironmentVariableIsSet(ChildScreenMark); }

void PassesOnScreen(const TChildScreen& screen)
{
    // Declared before the child because Qt reads the screen file from it when the child starts.
    const TempDir folder;
    const std::string config = folder.File("screen.json");
    WriteFile(config, "{\"screens\": [{\"name\": \"child\", \"x\": 0, \"y\": 0, \"width\": " +
                          std::to_string(screen.Width) + ", \"height\": " + std::to_string(screen.Height) +
                          ", \"logicalDpi\": 96}]}");
    QProcessEnvironment environment = ChildRunEnvironment();
    environment.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
    // At scale 1 an inherited factor is removed, so that it cannot scale the child's screen.
    if (screen.Scale == 1)
        environment.remove("QT_SCALE_FACTOR");
    else
        environment.insert("QT_SCALE_FACTOR", QString::number(screen.Scale));
    environment.insert(ChildScreenMark, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    const std::string what = std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + " at scale " +
                             std::to_string(screen.Scale);
    ASSERT_TRUE(child.waitForFinished(-1)) << what;
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << what << "\n" << output;
    // A filter that matches no test also exits with 0, so the output must show that one test
    // really ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << what << "\n" << output;
}

} // namespace qvtest
