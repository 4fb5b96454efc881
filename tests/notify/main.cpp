// The e-mail thread posts its messages to a stand-in window as Qt events, and the window suite
// builds the main window: both need an application object, on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
