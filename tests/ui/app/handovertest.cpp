// A project handed over by a second launch while the user answers a panel: the
// panel's answer is about the project the user saw, the handed-over one opens after.
#include "apptest.h"
#include "applicationshell.h"
#include "singleinstance.h"

#include "export/exportqueue.h"
#include "export/exporttestutil.h"
#include "project/projectfakes.h"
#include "project/projectsession.h"
#include "tracks/logstore.h"
#include "ui/main/exportaction.h"
#include "ui/main/mainwindow.h"
#include "ui/main/windowalerts.h"
#include "ui/state/windowstate.h"

#include "support/windowmanagerdisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <random>

#include <sys/stat.h>

using namespace routereel;
using exporttest::waitFor;
using projecttest::baseDocument;
using projecttest::readAll;
using projecttest::writeFile;
using projecttest::writeGPX;
using apptest::project;

namespace {

// A window whose panels run `whilePanelOpen` before they answer `answer`.
class PanelWindow : public MainWindow {
public:
    PanelWindow() : MainWindow({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online}) {}
    std::function<void()> whilePanelOpen;
    QUrl answer;
    std::optional<QUrl> chooseSaveLocation(const QString &, const QString &) override { return panel(); }
    std::optional<QUrl> chooseProjectToOpen() override { return panel(); }
    std::optional<QUrl> panel()
    {
        whilePanelOpen();
        return answer;
    }
};

qsizetype tracksIn(const QUrl &file)
{
    const auto d = ProjectDocument::decode(readAll(file.toLocalFile()));
    return d ? d->gpxFiles.size() : -1;
}

} // namespace

TEST(HandOver, AProjectHandedOverWhileAPanelIsOpenOpensAfterTheAnswer)
{
    enum class Panel { saveAs, untitledSave, exportSave, open };
    std::vector<Panel> panels{Panel::saveAs, Panel::untitledSave, Panel::exportSave, Panel::open};
    const unsigned seed = std::random_device{}();
    std::shuffle(panels.begin(), panels.end(), std::mt19937(seed));
    SCOPED_TRACE(testing::Message() << "order drawn with seed " << seed);

    for (const Panel panel : panels) {
        const char *names[] = {"Save As", "untitled Save", "the export's save panel", "Open"};
        SCOPED_TRACE(names[int(panel)]);
        QTemporaryDir dir;
        const QUrl p1 = project(dir.path(), "p1", 1), p2 = project(dir.path(), "p2", 2), p3 = project(dir.path(), "p3", 3);
        // An earlier turn's window may have autosaved its project, whose files went with its
        // folder: restored, it would raise an alert that holds back every file handed over.
        QFile::remove(ProjectSession::lastSessionPath().value_or(QString()));
        PanelWindow w;
        ApplicationShell shell(w);
        SingleInstance instance(dir.filePath("routereel-instance"));
        ASSERT_TRUE(instance.listen());
        shell.attach(instance);
        testsupport::FakeFfmpegSpec spec;
        spec.runBody = "exec sleep 600";
        exporttest::useFakeFfmpeg(*w.exportQueue().exporter(), dir.filePath("ffmpeg"), spec);
        w.show();
        ASSERT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore() && w.session().isSettled(); }, 30'000));
        if (panel == Panel::untitledSave)
            w.session().applyProject(*ProjectDocument::decode(readAll(p1.toLocalFile())));
        else
            w.openProjectURL(p1);
        ASSERT_TRUE(waitFor([&] {
            return w.gpxService().tracks().size() == 1 && w.session().isSettled() && !w.session().isRestoringVideo();
        }, 30'000));

        // A second launch hands P2 over while the panel is open, and ends.
        w.whilePanelOpen = [&] {
            QProcess launch;
            launch.start(ROUTEREEL_LAUNCHER_BINARY, {instance.name(), "0", p2.toLocalFile(), "0", "0", "30000"});
            ASSERT_TRUE(waitFor([&] { return launch.state() == QProcess::NotRunning; }, 60'000));
            EXPECT_EQ(launch.readAllStandardOutput().trimmed(), "handedOver");
            // Whatever the window makes of it meanwhile is done before the answer.
            waitFor([&] { return !w.session().hasFileWork(); }, 30'000);
            EXPECT_EQ(w.gpxService().tracks().size(), 1) << "the project changed behind the panel";
        };
        w.answer = panel == Panel::open ? p3 : QUrl::fromLocalFile(dir.filePath(panel == Panel::exportSave ? "out.mp4" : "chosen.rrl"));
        w.exportAction().setSaveDialog([&](QWidget *, const QString &) { return *w.panel(); });
        switch (panel) {
        case Panel::saveAs: w.session().handleSaveProjectAs(); break;
        case Panel::untitledSave: w.session().handleSaveProject(); break;
        case Panel::exportSave: w.exportAction().startExport(); break;
        case Panel::open: w.session().presentOpenProjectPanel(); break;
        }

        // P2 opens afterwards, in its turn.
        ASSERT_TRUE(waitFor([&] { return w.session().projectURL() == p2 && w.session().isSettled(); }, 30'000))
            << "waiting for: " << w.session().quitWaitsFor().join(", ").toStdString() << "; error shown: "
            << (w.windowState().showError() ? w.windowState().errorMessage().toStdString() : "none");
        EXPECT_EQ(w.gpxService().tracks().size(), 2);
        switch (panel) {
        case Panel::saveAs:
        case Panel::untitledSave:
            EXPECT_EQ(tracksIn(w.answer), 1) << "the chosen file holds the project the user saw";
            break;
        case Panel::exportSave: {
            ExportQueue &queue = w.exportQueue();
            ASSERT_TRUE(waitFor([&] { return queue.current().has_value(); }, 30'000));
            EXPECT_EQ(queue.current()->task.tracks.size(), 1) << "the export renders the project the user saw";
            queue.setTerminationCompletion([] {});
            queue.exporter()->kill();
            ASSERT_TRUE(waitFor([&] { return !queue.current(); }, 30'000));
            break;
        }
        case Panel::open: {
            QStringList opened;
            for (const LogEntry &entry : w.logStore().entries()) {
                if (entry.title == "Open Project")
                    opened.prepend(QFileInfo(entry.detail).fileName());
            }
            EXPECT_EQ(opened, (QStringList{"p1.rrl", "p3.rrl", "p2.rrl"}));
            break;
        }
        }
    }
}

// The window's own sheets and alerts are real dialogs, not the panels above: a
// project handed over while one is shown waits until it closes.
TEST(HandOver, AProjectHandedOverWhileASheetOrAnAlertIsShownOpensWhenItCloses)
{
    QTemporaryDir dir;
    const QUrl p1 = project(dir.path(), "p1", 1), p2 = project(dir.path(), "p2", 2), p3 = project(dir.path(), "p3", 3);
    MainWindow w({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore() && w.session().isSettled(); }, 30'000));
    w.openProjectURL(p1);
    ASSERT_TRUE(waitFor([&] { return w.session().projectURL() == p1 && w.session().isSettled(); }, 30'000));

    const std::pair<const char *, std::function<void()>> shown[] = {
        {"the export sheet", [&] { w.windowState().setShowExportSheet(true); }},
        {"the error alert", [&] { w.presentError(QStringLiteral("Something failed")); }},
    };
    QUrl seen = p1;
    for (const auto &[name, show] : shown) {
        SCOPED_TRACE(name);
        show();
        ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10'000));
        const QUrl handed = seen == p1 ? p2 : p3;
        w.openProjectURL(handed);
        // Nothing may change behind it, however long it stays open.
        QElapsedTimer open;
        open.start();
        waitFor([&] { return w.session().projectURL() != seen || open.elapsed() > 1000; }, 5'000);
        EXPECT_EQ(w.session().projectURL(), seen) << "the project changed behind " << name;

        QApplication::activeModalWidget()->close();
        ASSERT_TRUE(waitFor([&] { return w.session().projectURL() == handed && w.session().isSettled(); }, 30'000));
        seen = handed;
    }
    EXPECT_EQ(w.gpxService().tracks().size(), 3);
}

namespace {

constexpr char underWindowManager[] = "ROUTEREEL_HANDOVER_WINDOW_MANAGER";

// The window's dialog the user answers, once the window system shows it.
QWidget *shownDialog()
{
    QWidget *dialog = nullptr;
    waitFor([&] { return (dialog = QApplication::activeModalWidget()) && dialog->isVisible(); }, 10'000);
    return dialog;
}

// A second launch hands `file` over to `instance`, as from a file manager.
void handOver(const SingleInstance &instance, const QUrl &file)
{
    QProcess launch;
    launch.start(ROUTEREEL_LAUNCHER_BINARY, {instance.name(), "0", file.toLocalFile(), "0", "0", "30000"});
    // This thread is the instance's: it answers meanwhile.
    ASSERT_TRUE(waitFor([&] { return launch.state() == QProcess::NotRunning; }, 60'000));
    EXPECT_EQ(launch.readAllStandardOutput().trimmed(), "handedOver");
}

// Files handed to the running window: how often each was opened.
qsizetype opensOf(MainWindow &w, const QUrl &file)
{
    const QList<LogEntry> entries = w.logStore().entries();
    return std::count_if(entries.cbegin(), entries.cend(), [&](const LogEntry &e) {
        return e.title == "Open Project" && e.detail == file.toLocalFile();
    });
}

// A window as the application runs it: its shell takes what later launches hand over.
struct RunningWindow {
    explicit RunningWindow(const QString &dir) : instance(dir + "/routereel-instance")
    {
        QFile::remove(ProjectSession::lastSessionPath().value_or(QString()));
        EXPECT_TRUE(instance.listen());
        shell.attach(instance);
        w.show();
        EXPECT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore() && w.session().isSettled(); }, 30'000));
    }
    MainWindow w{{.makePlayer = {}, .network = QNetworkInformation::Reachability::Online}};
    ApplicationShell shell{w};
    SingleInstance instance;
};

} // namespace

// On a desktop a project handed over brings the window forward: the sheet or alert
// the user answers stays on top with the keys, and a minimised window's dialog,
// out of sight with it, still holds the project the user sees.
TEST(HandOver, UnderAWindowManagerTheDialogKeepsTheKeysAndTheProject)
{
    if (!qEnvironmentVariableIsSet(underWindowManager)) {
        testsupport::WindowManagerDisplay display;
        ASSERT_TRUE(display.startServer()) << "Xvfb did not start";
        if (!display.startWindowManager())
            GTEST_SKIP() << "no window manager: openbox is not installed or did not start";
        testsupport::runThisTestOn(display, underWindowManager);
        return;
    }
    QTemporaryDir dir;
    RunningWindow running(dir.path());
    MainWindow &w = running.w;
    const std::pair<const char *, std::function<void()>> dialogs[] = {
        {"the Export sheet", [&] { w.windowState().setShowExportSheet(true); }},
        {"the Cache sheet", [&] { w.windowState().setShowCacheSheet(true); }},
        {"the Log sheet", [&] { w.windowState().setShowLogSheet(true); }},
        {"the Error alert", [&] { w.presentError(QStringLiteral("Something failed")); }},
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "drawn with seed " << seed);
    for (int turn = 0; turn < 6; ++turn) {
        const auto &[name, show] = dialogs[std::uniform_int_distribution<int>(0, 3)(random)];
        const bool minimise = turn % 2 == 1;
        SCOPED_TRACE(testing::Message() << "turn " << turn << ": " << name << (minimise ? ", minimised" : ""));
        const std::optional<QUrl> seen = w.session().projectURL();
        const QUrl handed = project(dir.path(), QStringLiteral("p%1").arg(turn), 1);
        show();
        QWidget *dialog = shownDialog();
        ASSERT_TRUE(dialog);
        if (minimise) {
            w.showMinimized();
            waitFor([&] { return w.isMinimized() && !dialog->windowHandle()->isExposed(); }, 10'000);
        }
        handOver(running.instance, handed);

        // Forward again, the keys with the dialog: Escape closes it, then the project opens.
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWindow() == dialog->windowHandle(); }, 10'000))
            << "the keys went to " << (QApplication::focusWindow() ? QApplication::focusWindow()->objectName().toStdString() : "nothing");
        EXPECT_FALSE(w.isMinimized());
        EXPECT_EQ(w.session().projectURL(), seen) << "the project changed behind " << name;
        if (QWindow *keys = QApplication::focusWindow())
            QTest::keyClick(keys, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }, 10'000)) << "Escape did not close it";
        if (QWidget *left = QApplication::activeModalWidget())
            left->close();
        ASSERT_TRUE(waitFor([&] { return w.session().projectURL() == handed && w.session().isSettled(); }, 30'000));
    }
}

// An alert over a sheet, or a sheet closed under its alert: the project waits while either is open.
TEST(HandOver, TwoDialogsAtOnceHoldTheProjectUntilBothAreClosed)
{
    QTemporaryDir dir;
    QFile::remove(ProjectSession::lastSessionPath().value_or(QString()));
    MainWindow w({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore() && w.session().isSettled(); }, 30'000));
    for (const bool alertFirst : {true, false}) {
        SCOPED_TRACE(alertFirst ? "the alert closes first" : "the sheet closes under the alert");
        const std::optional<QUrl> seen = w.session().projectURL();
        const QUrl handed = project(dir.path(), alertFirst ? "a" : "b", 2);
        w.windowState().setShowExportSheet(true);
        ASSERT_TRUE(shownDialog());
        w.presentError(QStringLiteral("Something failed"));
        ASSERT_TRUE(waitFor([&] { return w.alerts().errorBox()->isVisible(); }, 10'000));
        w.openProjectURL(handed);
        const std::function<void()> closeSheet = [&] { w.windowState().setShowExportSheet(false); };
        const std::function<void()> closeAlert = [&] { w.windowState().setShowError(false); };
        (alertFirst ? closeAlert : closeSheet)();
        // Nothing may change behind the one still open, however long it stays.
        QElapsedTimer open;
        open.start();
        waitFor([&] { return w.session().projectURL() != seen || open.elapsed() > 1000; }, 5'000);
        EXPECT_EQ(w.session().projectURL(), seen);
        (alertFirst ? closeSheet : closeAlert)();
        ASSERT_TRUE(waitFor([&] { return w.session().projectURL() == handed && w.session().isSettled(); }, 30'000));
    }
}

// What is not a regular file is refused unread on every road a project comes by,
// with a message that names it, and the reads and writes after it go on.
TEST(HandOver, APipeAFolderOrADeviceIsRefusedUnreadOnEveryRoad)
{
    enum class Road { handOver, openPanel, commandLine, lastSession };
    const std::pair<const char *, std::function<bool(const QString &)>> kinds[] = {
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a folder", [](const QString &path) { return QDir().mkdir(path); }},
        {"a device", [](const QString &path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
    };
    for (const Road road : {Road::handOver, Road::openPanel, Road::commandLine, Road::lastSession}) {
        for (const auto &[kind, make] : kinds) {
            SCOPED_TRACE(testing::Message() << kind << " by road " << int(road));
            QTemporaryDir dir;
            const QString session = ProjectSession::lastSessionPath().value_or(QString());
            QFile::remove(session);
            const QString path = road == Road::lastSession ? session : dir.filePath("odd.rrl");
            ASSERT_TRUE(make(path));
            const QUrl odd = QUrl::fromLocalFile(path), p1 = project(dir.path(), "p1", 1);
            {
                PanelWindow w;
                w.whilePanelOpen = [] {};
                w.answer = odd;
                if (road == Road::commandLine)
                    w.setPendingOpenURL(odd);
                w.show();
                ASSERT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore(); }, 30'000));
                if (road == Road::handOver)
                    w.openProjectURL(odd);
                if (road == Road::openPanel)
                    w.session().presentOpenProjectPanel();
                ASSERT_TRUE(waitFor([&] { return w.session().isSettled(); }, 30'000)) << "the read is held";
                QStringList told;
                for (const LogEntry &entry : w.logStore().entries())
                    told << entry.title + ": " + entry.detail;
                EXPECT_TRUE(told.join('\n').contains(QFileInfo(path).fileName())) << told.join('\n').toStdString();
                EXPECT_EQ(w.windowState().showError(), road != Road::lastSession);
                w.windowState().setShowError(false);
                w.openProjectURL(p1);
                EXPECT_TRUE(waitFor([&] { return w.session().projectURL() == p1 && w.session().isSettled(); }, 30'000))
                    << "a later project is not read";
            }
            if (road == Road::lastSession)
                QFileInfo(session).isDir() ? QDir().rmdir(session) : QFile::remove(session);
        }
    }
}

// The window's thread held longer than one hand-over waits (a large project loading):
// a launch that waits as long as the application's hands its file over, and it opens
// once; one that gives up first says so, and its file never opens.
TEST(HandOver, AProjectHandedOverToABusyWindowOpensOnceOrNotAtAll)
{
    QTemporaryDir dir;
    RunningWindow running(dir.path());
    std::mt19937 random(std::random_device{}());
    const int busyMs = std::uniform_int_distribution<int>(4000, 7000)(random);
    const int shortMs = std::uniform_int_distribution<int>(500, busyMs - 2000)(random);
    SCOPED_TRACE(testing::Message() << "the window is busy " << busyMs << " ms, a launch gives up at " << shortMs);
    const QUrl waits = project(dir.path(), "waits", 2), givesUp = project(dir.path(), "gives-up", 1);
    QProcess launches[2];
    launches[0].start(ROUTEREEL_LAUNCHER_BINARY, {running.instance.name(), "0", waits.toLocalFile(), "0", "0",
                                                  QString::number(SingleInstance::claimLimitMs)});
    launches[1].start(ROUTEREEL_LAUNCHER_BINARY,
                      {running.instance.name(), "0", givesUp.toLocalFile(), "0", "0", QString::number(shortMs)});
    for (QProcess &launch : launches)
        ASSERT_TRUE(launch.waitForStarted(30'000));
    QThread::msleep(busyMs);
    ASSERT_TRUE(waitFor([&] {
        return launches[0].state() == QProcess::NotRunning && launches[1].state() == QProcess::NotRunning
            && opensOf(running.w, waits) > 0 && running.w.session().isSettled();
    }, 60'000));
    EXPECT_EQ(launches[0].readAllStandardOutput().trimmed(), "handedOver");
    EXPECT_EQ(launches[1].readAllStandardOutput().trimmed(), "unanswered");
    EXPECT_EQ(launches[1].exitCode(), 1);
    EXPECT_EQ(opensOf(running.w, waits), 1);
    EXPECT_EQ(opensOf(running.w, givesUp), 0);
}
