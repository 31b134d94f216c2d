// The main of the desk's tests: the one QCoreApplication of the process (no window, no display)
// is made before the tests and destroyed after them.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
