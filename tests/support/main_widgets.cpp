#include "maps/views/webmapruntime.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    setUpIsolatedTestEnvironment();
    // As the app's main does: a window test may start a map beside a player's threads.
    routereel::prepareWebMapRuntime();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("routereel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
