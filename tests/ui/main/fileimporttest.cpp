/*
 * Tests how the main window's FileImport takes files from the open panel, from drops and from
 * direct calls, and what the engine, GPX service, log and alerts hold afterwards. Files creates
 * real clips and GPX files in a temporary directory, and drop sends a drag-enter followed by a
 * drop to the window. titles reads the log so that new entries can be sliced off its end. Imports
 * and project restores finish asynchronously, so every check on their results first waits with
 * waitFor.
 */
#include "ui/main/fileimport.h"
#include "ui/main/mainwindow.h"
#include "ui/main/windowalerts.h"

#include "project/projectsession.h"
#include "timeline/timelineengine.h"
#include "timeline/views/playerview.h"
#include "ui/panels/previewareaview.h"
#include "timeline/playbackclock.h"
#include "tracks/gpxservice.h"
#include "tracks/logstore.h"

#include "support/clipgenerator.h"
#include "support/testartifacts.h"
#include "support/waitfor.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace routereel;
using testsupport::waitFor;

namespace {

// Owns the temporary directory, and every URL it returns is a local file inside it, so all files
// go away with the struct.
struct Files {
    QTemporaryDir dir;
    QUrl file(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    QUrl clip(const QString &name) const
    {
        return QUrl::fromLocalFile(testsupport::makeClip(dir.path(), name, {.seconds = 1, .audio = false}));
    }
    // With no content the shared ride.gpx is copied in. Otherwise the given bytes are written,
    // which lets a test build a GPX file the reader refuses.
    QUrl track(const QString &name, const QByteArray &content = {}) const
    {
        if (content.isEmpty())
            QFile::copy(QStringLiteral(ROUTEREEL_TEST_DATA "/tracks/ride.gpx"), dir.filePath(name));
        else {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        return file(name);
    }
};

// The drag-enter is sent before the drop so the window sees the same pair a real drag gives. The
// test fails if either event is not accepted.
void drop(MainWindow &window, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
    EXPECT_TRUE(event.isAccepted());
}

// Prepending reverses entries(), so mid() after an earlier size picks the entries added since, as
// the tests rely on.
QStringList titles(const LogStore &log)
{
    QStringList out;
    for (const LogEntry &e : log.entries())
        out.prepend(e.title);
    return out;
}

} // namespace

// filterFileURLs keeps only local files whose extension matches in any case: the https URL and
// n.txt drop out, and B.GPX stays. The panel is then offered video and track extensions together.
// It returns a clip, a track and a text file, and one video and one track land, each as one
// segment, with both imports logged.
TEST(FileImport, PanelTakesVideosAndTracksOfEitherCase)
{
    EXPECT_EQ(FileImport::filterFileURLs({QUrl::fromLocalFile("/a/CLIP.MP4"), QUrl("https://x/b.gpx"),
                                          QUrl::fromLocalFile("/a/B.GPX"), QUrl::fromLocalFile("/a/n.txt")},
                                         FileImport::trackFileExtensions),
              QList<QUrl>{QUrl::fromLocalFile("/a/B.GPX")});
    EXPECT_TRUE(FileImport::nameFilters(FileImport::videoFileExtensions).first().contains("*.mp4 *.MP4"));

    Files files;
    MainWindow window({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    QStringList offered;
    window.fileImport().setPanel([&](const QStringList &extensions) {
        offered = extensions;
        return QList<QUrl>{files.clip("CLIP.MP4"), files.track("B.GPX"), files.track("notes.txt")};
    });
    window.importFiles();
    EXPECT_EQ(offered, FileImport::videoFileExtensions + FileImport::trackFileExtensions);
    ASSERT_TRUE(waitFor([&] { return window.engine().videoSources().size() == 1 && window.engine().segments().size() == 1; }));
    EXPECT_EQ(window.gpxService().tracks().size(), 1);
    EXPECT_EQ(window.engine().canvasOrigin(), QSizeF(320, 240));
    QStringList logged = titles(window.logStore());
    logged.sort();
    EXPECT_EQ(logged, QStringList({"Import GPX", "Import Video"}));

    // A track the reader refuses: its message reaches the alert.
    window.show();
    window.fileImport().importTracks(files.track("bad.gpx", "<gpx><trk><trkseg></trkseg></trk></gpx>"));
    // The window just shown starts the map's web view on its thread: seconds on a busy machine.
    ASSERT_TRUE(waitFor([&] { return window.windowState().showError(); }, 30'000));
    EXPECT_EQ(window.alerts().errorBox()->text(), QStringLiteral("GPX file contains no track points"));
}

// Two projects are saved first: empty.rrl before any import, and Trip.RRL holding one clip and one
// track. Mixtures are then dropped to check which project stays open and what gets added.
TEST(FileImport, DropOpensProjectsInDropOrder)
{
    Files files;
    const QUrl empty = files.file("empty.rrl");
    const QUrl project = files.file("Trip.RRL");
    const QUrl clip = files.clip("ride.mp4");
    const QUrl track = files.track("ride.gpx");
    QFile newer(QStringLiteral(ROUTEREEL_TEST_DATA "/projects/version-newer.rrl"));
    MainWindow window({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.session().didAttemptAutoRestore(); }));
    ASSERT_TRUE(window.session().saveProject(empty));
    drop(window, {clip, track});
    ASSERT_TRUE(waitFor([&] { return window.engine().videoSegments().size() == 1 && window.engine().segments().size() == 1; }));
    ASSERT_TRUE(window.session().saveProject(project));
    // First waits for video imports and the video restore to finish. It then idles 500 ms, since a
    // false predicate only spins the event loop for that time, so late results could still land
    // and be counted.
    const auto settled = [&] {
        // The imports a project stopped have had every chance to land.
        return waitFor([&] { return !window.fileImport().videoImports().isBusy() && !window.session().isRestoringVideo(); },
                       10'000)
            && !waitFor([] { return false; }, 500);
    };

    // The project's own clip and track dropped with it are not added again; a track after it is.
    qsizetype logged = titles(window.logStore()).size();
    drop(window, {clip, track, project, files.track("late.gpx")});
    ASSERT_TRUE(waitFor([&] { return window.gpxService().tracks().size() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(window.windowState().projectURL(), project);
    EXPECT_EQ(window.engine().videoSources().size(), 1);
    EXPECT_EQ(window.engine().videoSegments().size(), 1);
    EXPECT_EQ(window.engine().segments().size(), 2);
    EXPECT_EQ(window.gpxService().tracks().size(), 2);
    // Only the project open and the late track are logged; the clip and track dropped ahead of the
    // project leave no import entries.
    EXPECT_EQ(titles(window.logStore()).mid(logged), QStringList({"Open Project", "Import GPX"}));
    saveTestArtifact(window.grab().toImage(), "fileimport-drop-with-project");

    // Two projects open one after the other; the second stays.
    logged = titles(window.logStore()).size();
    // The second project replaces the first entirely, so none of Trip's clips or tracks remain.
    drop(window, {project, empty});
    ASSERT_TRUE(waitFor([&] { return window.windowState().projectURL() == empty; }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(window.engine().videoSources().isEmpty());
    EXPECT_TRUE(window.gpxService().tracks().isEmpty());
    EXPECT_EQ(titles(window.logStore()).mid(logged), QStringList({"Open Project", "Open Project"}));

    // A project from a newer format fails with a message naming its version. The project before it
    // stays open, and the track dropped after it still imports into it as its only track.
    drop(window, {QUrl::fromLocalFile(newer.fileName()), track});
    ASSERT_TRUE(waitFor([&] { return window.windowState().showError(); }));
    EXPECT_EQ(window.alerts().errorBox()->text(),
              QStringLiteral("This project was saved by a newer version of routereel (v6). Please update the app "
                             "and try again."));
    ASSERT_TRUE(waitFor([&] { return window.gpxService().tracks().size() == 1; }));
    EXPECT_EQ(window.windowState().projectURL(), empty);
}

// Samples every fourth pixel in both directions and returns, from 0 to 1, the share of samples
// with a gray level above 40. The divisor is held at least 1, so an empty grab gives 0 instead of
// dividing by zero.
static double litShare(QWidget &view)
{
    const QImage image = view.grab().toImage();
    int lit = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            lit += qGray(image.pixel(x, y)) > 40 ? 1 : 0;
    return lit / std::max(1.0, (image.width() / 4.0) * (image.height() / 4.0));
}

// Five names are typed into the real open panel. The two broken files are left out, the two clips
// of either case and the one good track import, the player view shows a frame, and the playhead
// stays at 0.
TEST(FileImport, PanelImportShowsTheFirstFrameAtOnce)
{
    Files files;
    QFile broken(files.dir.filePath("broken.mp4"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    testsupport::makeClip(files.dir.path(), "good.mp4", {.seconds = 2, .audio = false, .color = QColor(40, 160, 220)});
    testsupport::makeClip(files.dir.path(), "UPPER.MOV",
                          {.seconds = 2, .audio = false, .color = QColor(220, 160, 40), .container = "mov"});
    files.track("broken.gpx", "<gpx><trk><trkseg></trkseg></trk></gpx>");
    files.track("ride.gpx");
    MainWindow window({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.session().didAttemptAutoRestore(); }));

    // The empty preview's Import button, the five files typed into the open panel.
    QPushButton *importButton = nullptr;
    // Takes the visible push button as the Import button; if several are visible, the last one
    // found wins.
    for (QPushButton *button : window.findChild<PreviewAreaView *>()->findChildren<QPushButton *>()) {
        if (button->isVisible())
            importButton = button;
    }
    ASSERT_TRUE(importButton);
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setDirectory(files.dir.path());
        auto *names = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(names);
        // Quoted names separated by spaces are how the file dialog's name field takes several
        // files at once.
        names->setText(R"("broken.mp4" "good.mp4" "UPPER.MOV" "broken.gpx" "ride.gpx")");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(importButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return window.engine().videoSources().size() == 2 && window.gpxService().tracks().size() == 1; },
                        20'000));

    auto *view = window.findChild<PlayerView *>();
    ASSERT_TRUE(view);
    // The frame counts as shown once more than half of the sampled pixels are lit.
    const bool shown = waitFor([&] { return litShare(*view) > 0.5; }, 10'000);
    saveTestArtifact(window.grab().toImage(), "fileimport-panel-first-frame");
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.clock().playheadTime(), 0);
}
