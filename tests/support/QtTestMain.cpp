// main() for the tests that need a QApplication: the window and its widgets.
// The platform (offscreen) comes from the test's environment, set by CTest.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
