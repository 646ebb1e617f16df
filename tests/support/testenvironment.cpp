#include "testenvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

void setUpIsolatedTestEnvironment()
{
    // A test program that a test runs again, to end it by a signal say, keeps its
    // folders inside its parent's, which go when the parent ends however the child ended.
    const QString parent = qEnvironmentVariable("ROUTEREEL_TEST_ROOT");
    static QTemporaryDir root((QFileInfo(parent).isDir() ? parent + QStringLiteral("/child")
                                                         : QDir::tempPath() + QStringLiteral("/routereel-test"))
                              + QStringLiteral("-XXXXXX"));
    const QString base = root.path();
    qputenv("ROUTEREEL_TEST_ROOT", base.toLocal8Bit());
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = base + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        qputenv(var, dir.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = base + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    // No sound server unless the run brings its own (routereel-with-sound, SoundServer):
    // tests never play through the machine's speakers, and "without a device" is that.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        qputenv("PULSE_SERVER", ("unix:" + base + QStringLiteral("/no-sound-server")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString runThisTestInAChild(const QProcessEnvironment &environment, const QStringList &prefix)
{
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QStringList command = prefix;
    command << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    // For a child that hangs: the process goes with `child` if it has not ended.
    const bool ended = child.waitForFinished(120000);
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(ended) << "the child did not end\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed\n" << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return QString::fromStdString(output);
}
