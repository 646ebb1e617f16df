// The quit waits, in the window, for the commands the user gave before it, however
// slow, and never says one was not carried out until the user gives it up. The
// QuitWait tests run on the slow disk (OnASlowDisk.QuitWait), elsewhere they skip.
#include "apptest.h"

#include "applicationmenus.h"
#include "applicationshell.h"
#include "quitwait.h"

#include "export/exportqueue.h"
#include "export/exporttestutil.h"
#include "project/projectfakes.h"
#include "project/projectfilequeue.h"
#include "project/projectsession.h"
#include "support/clipgenerator.h"
#include "support/fulldisk.h"
#include "support/slowdisk.h"
#include "support/testartifacts.h"
#include "tracks/logstore.h"
#include "ui/main/exportaction.h"
#include "ui/main/fileimport.h"
#include "ui/main/interfacelanguage.h"
#include "ui/main/mainwindow.h"
#include "ui/state/windowstate.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace routereel;
using exporttest::waitFor;
using projecttest::readAll;
using projecttest::writeGPX;
using testsupport::faultydisk::StatHold;

namespace {

class SaveWindow : public MainWindow {
public:
    SaveWindow() : MainWindow({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online}) {}
    QUrl answer;
    std::optional<QUrl> chooseSaveLocation(const QString &, const QString &) override { return answer; }
};

// A shown window and its shell, with nothing under way.
struct Quitting {
    Quitting()
    {
        // An earlier window's last session may name files of a folder now gone.
        QFile::remove(ProjectSession::lastSessionPath().value_or(QString()));
        w.show();
        EXPECT_TRUE(waitFor([&] { return w.session().didAttemptAutoRestore() && w.session().isSettled(); }, 30'000));
    }
    QDialog *dialog() const { return w.findChild<QDialog *>("quitWait"); }
    QString text() const { return dialog() ? dialog()->findChild<QLabel *>("quitWaitText")->text() : QString(); }
    // Quit asked: the window stays and shows what it waits for.
    bool quitWaits()
    {
        EXPECT_FALSE(w.close()) << "the window went before what it was asked was carried out";
        return waitFor([&] { return dialog() && dialog()->isVisible(); }, 10'000);
    }
    bool loggedNotCarriedOut()
    {
        const auto &log = w.logStore().entries();
        return std::any_of(log.begin(), log.end(), [](const LogEntry &e) { return e.title == "Commands not carried out"; });
    }
    SaveWindow w;
    ApplicationShell shell{w};
};

qsizetype tracksOfSaved(const QUrl &file)
{
    const auto d = ProjectDocument::decode(readAll(file.toLocalFile()));
    return d ? d->gpxFiles.size() : -1;
}

QStringList temporaryFilesIn(const QString &folder)
{
    return QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden);
}

bool slowDisk()
{
    return testsupport::slowdisk::active();
}

} // namespace

// Each command ends in its own time, past the five seconds a command may stand
// unanswered: the window waits, says which one has not answered and on which
// file, and goes once all have landed, never calling one "not carried out".
TEST(QuitWait, ACommandSlowerThanFiveSecondsIsWaitedForAndNeverCalledNotCarriedOut)
{
    if (!slowDisk())
        GTEST_SKIP() << "runs on the slow disk";
    QTemporaryDir slow(testsupport::slowdisk::prefix() + "XXXXXX");
    QTemporaryDir home;
    enum Kind { importAndSave, importThroughALink, handedOverOpen, slowSave };
    struct Case {
        const char *what;
        Kind kind;
        const char *language;
        bool named;  // stands longer than five seconds on one file: named with it
    };
    const Case cases[] = {
        {"a slow import, a Save behind it", importAndSave, "en", false},
        {"a slow import reached through a link, a Save behind it", importThroughALink, "en", false},
        {"a hand-over's open, its track's folder 4 s a stat", handedOverOpen, "en", false},
        {"a Save whose folder takes 6 s a stat", slowSave, "zh-Hans", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Quitting q;
        InterfaceLanguage::install(c.language);
        const QString folder = QDir(home.path()).filePath(QString::number(int(c.kind)));
        ASSERT_TRUE(QDir().mkpath(folder));
        q.w.answer = QUrl::fromLocalFile(folder + "/ride.rrl");
        std::optional<StatHold> hold;
        QUrl handed;
        const long readsBefore = testsupport::slowdisk::slowedReads();
        if (c.kind == importAndSave || c.kind == importThroughALink) {
            // About 1.9 MB: read in pieces, one every 100 ms, about 12 s in all. Through a link
            // the reads are slowed by the link's path and the open file is named by the real one.
            QString track = writeGPX(c.kind == importAndSave ? slow.path() : folder, "long ride.gpx", 17'500);
            if (c.kind == importThroughALink) {
                const QString link = slow.filePath("linked");
                ASSERT_TRUE(QFile::link(folder, link));
                track = link + "/long ride.gpx";
            }
            q.w.fileImport().importTracks(QUrl::fromLocalFile(track));
            q.w.session().handleSaveProject();  // waits for the import
        } else if (c.kind == handedOverOpen) {
            handed = apptest::project(folder, "Pslow", 1);
            hold.emplace(folder + "/Pslow0.gpx", 4'000);
            q.shell.openURLs({handed});
        } else {
            hold.emplace(folder, 6'000);
            q.w.session().handleSaveProject();
        }
        ASSERT_TRUE(q.quitWaits());
        saveTestArtifact(q.dialog()->grab().toImage(), QString("quit-wait-%1-%2").arg(int(c.kind)).arg(c.language));
        bool claimed = false, named = false;
        ASSERT_TRUE(waitFor([&] {
            claimed |= q.text().contains("Not carried out") || q.text().contains("未执行");
            named |= q.text().contains(q.w.answer.toLocalFile());
            return !q.w.isVisible();
        }, 180'000)) << q.text().toStdString();
        EXPECT_FALSE(claimed);
        EXPECT_FALSE(q.loggedNotCarriedOut());
        if (c.named)
            EXPECT_TRUE(named) << "the Save that stood was not named with its file";
        if (c.kind == handedOverOpen) {
            EXPECT_EQ(q.w.session().projectURL(), handed);
        } else {
            QStringList log;
            for (const LogEntry &e : q.w.logStore().entries())
                log << e.title + ": " + e.detail;
            EXPECT_EQ(tracksOfSaved(q.w.answer), c.kind == slowSave ? 0 : 1) << log.join('\n').toStdString();
        }
        if (c.kind != slowSave && c.kind != handedOverOpen)
            EXPECT_GT(testsupport::slowdisk::slowedReads() - readsBefore, 60) << "the import was not slow";
        InterfaceLanguage::install("en");
    }
}

// A command that does not answer is let go only by the user's Quit Now, which
// names what it gives up; what the Save was writing leaves no file behind.
TEST(QuitWait, QuitNowGivesUpWhatIsLeftAndLeavesNoTemporaryFile)
{
    if (!slowDisk())
        GTEST_SKIP() << "runs on the slow disk";
    QTemporaryDir home;
    for (const bool importStands : {true, false}) {
        SCOPED_TRACE(importStands ? "an import that does not answer, a Save behind it" : "a Save that does not answer");
        Quitting q;
        const QString folder = home.filePath(importStands ? "import" : "save");
        ASSERT_TRUE(QDir().mkpath(folder));
        q.w.answer = QUrl::fromLocalFile(folder + "/P.rrl");
        const QString track = writeGPX(folder, "ride.gpx", 20);
        StatHold hold(importStands ? track : folder, 12'000);
        if (importStands)
            q.w.fileImport().importTracks(QUrl::fromLocalFile(track));
        q.w.session().handleSaveProject();
        ASSERT_TRUE(q.quitWaits());
        const QString standing = importStands ? track : q.w.answer.toLocalFile();
        ASSERT_TRUE(waitFor([&] { return q.text().contains(standing); }, 30'000)) << q.text().toStdString();
        EXPECT_TRUE(q.text().contains("Quit Now gives up:")) << q.text().toStdString();
        EXPECT_FALSE(q.loggedNotCarriedOut()) << "given up before the user said so";
        saveTestArtifact(q.dialog()->grab().toImage(), QString("quit-unanswered-%1").arg(importStands));

        q.dialog()->findChild<QPushButton *>("quitNow")->click();
        ASSERT_TRUE(waitFor([&] { return !q.w.isVisible(); }, 10'000));
        EXPECT_TRUE(q.loggedNotCarriedOut());
        EXPECT_EQ(temporaryFilesIn(folder), QStringList());
        // The writer and the import end later: nothing they bring is carried out.
        ASSERT_TRUE(ProjectFileQueue::waitForIdle(60'000));
        waitFor([] { return false; }, 100);
        EXPECT_EQ(temporaryFilesIn(folder), QStringList());
        EXPECT_FALSE(QFile::exists(q.w.answer.toLocalFile()));
    }
}

// Escape, the quit window's close button and its Cancel call the quit off: the
// application stays and every command goes on.
TEST(Quit, EscapeCancelAndTheCloseButtonKeepTheApplicationAndItsWork)
{
    QTemporaryDir dir;
    const QByteArray gpx = readAll(writeGPX(dir.path(), "source.gpx", 30));
    const std::pair<const char *, std::function<void(QDialog &)>> roads[] = {
        {"Escape", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"the close button", [](QDialog &d) { d.close(); }},
        {"Cancel", [](QDialog &d) { d.findChild<QPushButton *>("cancelQuit")->click(); }},
    };
    for (const auto &[name, road] : roads) {
        SCOPED_TRACE(name);
        Quitting q;
        // A track read that waits until the test writes it: the import runs as long as the test wants.
        const QString track = dir.filePath(QString("ride-%1.gpx").arg(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(track).constData(), 0600), 0);
        q.w.answer = QUrl::fromLocalFile(dir.filePath(QString("%1.rrl").arg(name)));
        q.w.fileImport().importTracks(QUrl::fromLocalFile(track));
        q.w.session().handleSaveProject();
        ASSERT_TRUE(q.quitWaits());
        QPushButton *quitNow = q.dialog()->findChild<QPushButton *>("quitNow");
        EXPECT_FALSE(quitNow->isDefault() || quitNow->autoDefault()) << "Quit Now answers Return";
        road(*q.dialog());
        ASSERT_TRUE(waitFor([&] { return !q.dialog() || !q.dialog()->isVisible(); }, 10'000));

        int fd = -1;
        ASSERT_TRUE(waitFor([&] { return (fd = ::open(QFile::encodeName(track).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, 30'000));
        EXPECT_EQ(::write(fd, gpx.constData(), size_t(gpx.size())), gpx.size());
        ::close(fd);
        ASSERT_TRUE(waitFor([&] { return q.w.session().isSettled(); }, 30'000));
        EXPECT_TRUE(q.w.isVisible()) << "the application went after " << name;
        EXPECT_EQ(tracksOfSaved(q.w.answer), 1) << "the Save was not carried out";
        EXPECT_FALSE(q.loggedNotCarriedOut());
        EXPECT_TRUE(q.w.close()) << "a later quit with nothing under way";
    }
}

// Imports that wait for the test, Saves and hand-overs given in an order drawn at
// random before the quit: each is carried out, in its turn, before the window goes.
TEST(Quit, CommandsInAnOrderDrawnAtRandomAreAllCarriedOutBeforeTheWindowGoes)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "orders drawn with seed " << seed);
    std::mt19937 draw(seed);
    QTemporaryDir dir;
    const QByteArray gpx = readAll(writeGPX(dir.path(), "source.gpx", 30));
    for (int turn = 0; turn < 3; ++turn) {
        enum Command { import, save, handOver };
        std::vector<Command> order{import, save, handOver};
        for (int more = std::uniform_int_distribution(1, 4)(draw); more > 0; --more)
            order.push_back(Command(std::uniform_int_distribution(0, 2)(draw)));
        std::shuffle(order.begin(), order.end(), draw);
        Quitting q;
        q.w.answer = QUrl::fromLocalFile(dir.filePath(QString("saved-%1.rrl").arg(turn)));
        QStringList fifos;
        int made = 0;
        for (const Command command : order) {
            const QString name = QString("%1%2-%3").arg(command == import ? "f" : "p").arg(turn).arg(made++);
            if (command == import) {
                fifos << dir.filePath(name + ".gpx");
                ASSERT_EQ(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0600), 0);
                q.w.fileImport().importTracks(QUrl::fromLocalFile(fifos.last()));
            } else if (command == save) {
                q.w.session().handleSaveProject();
            } else {
                q.shell.openURLs({apptest::project(dir.path(), name, 1)});
            }
        }
        EXPECT_FALSE(q.w.close());
        // Each import's read is let go in its turn, while the quit waits.
        for (const QString &fifo : fifos) {
            int fd = -1;
            ASSERT_TRUE(waitFor([&] { return (fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, 60'000))
                << q.text().toStdString();
            EXPECT_EQ(::write(fd, gpx.constData(), size_t(gpx.size())), gpx.size());
            ::close(fd);
        }
        ASSERT_TRUE(waitFor([&] { return !q.w.isVisible(); }, 60'000))
            << q.text().toStdString() << "; error shown: "
            << (q.w.windowState().showError() ? q.w.windowState().errorMessage().toStdString() : "none")
            << "; answering: " << q.w.session().answers().isAnswering();
        const auto logged = [&](const char *title) {
            const auto &log = q.w.logStore().entries();
            return std::count_if(log.begin(), log.end(), [&](const LogEntry &e) { return e.title == title; });
        };
        EXPECT_EQ(logged("Save Project"), std::count(order.begin(), order.end(), save));
        EXPECT_EQ(logged("Open Project"), std::count(order.begin(), order.end(), handOver));
        EXPECT_FALSE(q.loggedNotCarriedOut());
    }
}

// A Save that fails while the quit waits for it stops the quit at its alert.
TEST(Quit, ASaveFailingDuringTheQuitStopsItAtTheAlert)
{
    if (testsupport::FullDisk::runTestInChild())
        return;
    testsupport::FullDisk disk;
    ASSERT_TRUE(disk.isReady()) << disk.error().toStdString();
    const QString folder = disk.path() + "/projects";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(disk.leaveFree(0));
    Quitting q;
    q.w.answer = QUrl::fromLocalFile(folder + "/P.rrl");
    q.w.session().applyProject(projecttest::baseDocument());
    q.w.windowState().setShowError(false);  // what the document's files told
    q.w.session().handleSaveProject();
    EXPECT_FALSE(q.w.close());
    ASSERT_TRUE(waitFor([&] { return q.w.windowState().showError(); }, 30'000));
    EXPECT_TRUE(q.w.windowState().errorMessage().contains("No space left on device"))
        << q.w.windowState().errorMessage().toStdString();
    waitFor([&] { return !q.w.isVisible(); }, 500);
    EXPECT_TRUE(q.w.isVisible()) << "the application went over a failed Save";
    EXPECT_FALSE(QFile::exists(q.w.answer.toLocalFile()));
}

// Quit is the application's: Ctrl+Q works from the About box, and from the
// export's look for its clips, which it ends as Cancel does: no save dialog.
TEST(QuitWait, CtrlQQuitsFromTheAboutBoxAndEndsAnExportsLookForClips)
{
    if (!slowDisk())
        GTEST_SKIP() << "the look is slowed with the slow disk's stat holds";
    QTemporaryDir dir;
    for (const bool fromLook : {false, true}) {
        SCOPED_TRACE(fromLook ? "the export's look for clips" : "the About box");
        Quitting q;
        int offered = 0;
        q.w.exportAction().setSaveDialog([&](QWidget *, const QString &) {
            ++offered;
            return QUrl::fromLocalFile(dir.filePath("out.mp4"));
        });
        std::optional<StatHold> hold;
        QWidget *from = nullptr;
        if (fromLook) {
            const QString clips = dir.filePath("clips");
            QDir().mkpath(clips);
            const QString clip = testsupport::makeClip(clips, "clip.mp4", {.seconds = 1, .width = 160, .height = 120, .audio = false});
            q.w.windowState().setCompositionMode(CompositionMode::regular);
            q.w.fileImport().importVideo({QUrl::fromLocalFile(clip)});
            ASSERT_TRUE(waitFor([&] { return !q.w.engine().videoSources().isEmpty() && q.w.session().isSettled(); }, 60'000));
            hold.emplace(clips, 3'000);  // answers, within the look's limit
            q.w.exportAction().startExport();
            ASSERT_TRUE(waitFor([&] { return q.w.exportAction().lookProgress() && q.w.exportAction().lookProgress()->isVisible(); }, 10'000));
            from = q.w.exportAction().lookProgress();
        } else {
            q.shell.menus().showAbout();
            from = q.shell.menus().aboutBox();
        }
        QApplication::setActiveWindow(from);
        QTest::keyClick(from, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !q.w.isVisible(); }, 10'000));
        EXPECT_FALSE(q.w.exportAction().isCheckingSources());
        waitFor([] { return false; }, 4'000);  // longer than the clip's stat takes
        EXPECT_EQ(offered, 0) << "the export's save dialog was offered during the quit";
        EXPECT_TRUE(q.w.exportQueue().pending().isEmpty() && !q.w.exportQueue().current());
    }
}
