/*
 * Checks that SoundServer leaves nothing behind: a start held up by a program that never answers
 * must fail, name its step on stderr and leave no process or folder, and a server must die with a
 * test process killed by SIGKILL. The second check runs this same program again with only the
 * disabled child test, which prints its server's folder. Processes are counted by scanning /proc
 * for environments whose HOME is that folder.
 */
#include "support/soundserver.h"
#include "support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <tuple>

using testsupport::SoundServer;

namespace {

// The child test reads this to choose its Kind, as the enum's integer, and skips when it is unset.
constexpr const char *childKindVariable = "ROUTEREEL_SERVER_CHILD_KIND";

QString folderOf(const SoundServer &server)
{
    // The address is "unix:" followed by the socket's path, so dropping the prefix and taking the
    // path's folder gives the folder the processes are looked for in.
    return QFileInfo(server.address().mid(int(qstrlen("unix:")))).path();
}

// The server's processes: those whose home is its folder.
int processesIn(const QString &folder)
{
    int found = 0;
    // Processes whose environment cannot be read, such as other users', fail the open and are not
    // counted.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly)
            && environment.readAll().split('\0').contains("HOME=" + folder.toLocal8Bit()))
            ++found;
    }
    return found;
}

// While this lives, `program` is one that starts and never answers.
class SilentProgram {
public:
    // PATH is kept as it was so the destructor can put it back.
    explicit SilentProgram(const QString &program) : m_path(qgetenv("PATH"))
    {
        QFile script(m_dir.filePath(program));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nexec sleep 600\n");
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // The script's folder goes first, so any program started while this lives finds the script
        // before the real program of that name.
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    }
    ~SilentProgram() { qputenv("PATH", m_path); }

private:
    QTemporaryDir m_dir;
    const QByteArray m_path;
};

// Each kind, the program made silent for it, and words that its failure message must contain.
const std::tuple<SoundServer::Kind, const char *, const char *> kinds[] = {
    {SoundServer::Kind::pulseAudio, "pulseaudio", "pulseaudio's socket did not answer"},
    {SoundServer::Kind::pipeWire, "pw-metadata", "wireplumber did not make the null sink the default"},
};

} // namespace

// A server whose start no longer moves (here a program that never answers) is given
// up, the step named, and no process nor folder of it is left.
TEST(SoundServer, AStartThatNoLongerMovesIsGivenUpNamingItsStepAndLeavesNothing)
{
    for (const auto &[kind, silent, step] : kinds) {
        SCOPED_TRACE(silent);
        ASSERT_TRUE(SoundServer::installed(kind)) << "the test command installs pulseaudio and pipewire";
        const SilentProgram program(QString::fromLatin1(silent));
        std::ostringstream told;
        QString folder;
        {
            SoundServer server(SoundServer::Latency::usual, kind);
            folder = folderOf(server);
            // stderr goes into `told` only for the start, so the failure message can be searched
            // once the server is gone.
            std::streambuf *const cerr = std::cerr.rdbuf(told.rdbuf());
            const bool started = server.start();
            std::cerr.rdbuf(cerr);
            EXPECT_FALSE(started);
            EXPECT_EQ(processesIn(folder), 0);
        }
        // Checked after the block, because the folder can only go once the server's destructor has
        // run.
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_NE(told.str().find(step), std::string::npos) << told.str();
    }
}

// A test killed while its server runs, by its time limit or a debugger, takes the server with it.
TEST(SoundServer, GoesWithATestThatIsKilled)
{
    for (const auto &[kind, silent, step] : kinds) {
        SCOPED_TRACE(silent);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childKindVariable), QString::number(int(kind)));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SoundServerChild.DISABLED_Serves"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        QString out, folder;
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                out += QString::fromLocal8Bit(child.readAllStandardOutput());
                // The folder is taken only once its line has ended, so a partly read line is never
                // used.
                const QString told = out.section(QStringLiteral("[ server ] "), 1, 1);
                if (told.contains(QLatin1Char('\n')))
                    folder = told.section(QLatin1Char('\n'), 0, 0);
                // Waiting also stops when the child ends without printing, so the next assertion
                // reports it.
                return !folder.isEmpty() || child.state() == QProcess::NotRunning;
            },
            300'000));
        ASSERT_FALSE(folder.isEmpty()) << "the child's server did not start";
        EXPECT_GT(processesIn(folder), 0);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10'000);
        EXPECT_TRUE(testsupport::waitFor([&] { return processesIn(folder) == 0; }, 10'000));
        QDir(folder).removeRecursively(); // what only a test that ends leaves clean
    }
}

TEST(SoundServerChild, DISABLED_Serves)
{
    if (!qEnvironmentVariableIsSet(childKindVariable))
        GTEST_SKIP() << "run by GoesWithATestThatIsKilled";
    SoundServer server(SoundServer::Latency::usual, SoundServer::Kind(qEnvironmentVariableIntValue(childKindVariable)));
    ASSERT_TRUE(server.start());
    std::cout << "[ server ] " << folderOf(server).toStdString() << std::endl;
    // Keeps the server up until the parent kills this process.
    QThread::sleep(600); // killed long before
}
