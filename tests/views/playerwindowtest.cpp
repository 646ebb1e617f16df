// Playing a clip in mode "Regular" in the real main window, as a user does: the
// picture comes from the decoder, the window must stay responsive meanwhile.
#include "project/projectsession.h"
#include "timeline/timelineengine.h"
#include "timeline/videoplayerservice.h"
#include "ui/main/maintoolbar.h"
#include "ui/main/mainwindow.h"
#include "ui/timeline/rulerview.h"

#include "support/clipgenerator.h"
#include "support/tickgapprobe.h"
#include "support/timelinefixtures.h"
#include "support/waitfor.h"
#include "mediatestutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace routereel;
using testsupport::waitFor;

namespace {

// A window on nothing restored, online, with the real player.
std::unique_ptr<MainWindow> openFreshWindow()
{
    QSettings().clear();
    QFile::remove(*ProjectSession::lastSessionPath());
    auto window = std::make_unique<MainWindow>(
        MainWindow::Options{.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
    window->resize(1280, 800);
    window->show();
    if (!waitFor([&] { return window->session().didAttemptAutoRestore(); }))
        return nullptr;
    return window;
}

} // namespace

TEST(PlayerWindow, RegularPlaybackStartsAtThePlayheadKeepsTheWindowAnsweringAndEndsOnPlay)
{
    QTemporaryDir dir;
    const QString clip = testsupport::makeNumberedClip(dir.path(), QStringLiteral("clip.mp4"), 4, true, 1280, 720);
    ASSERT_FALSE(clip.isEmpty());
    const std::unique_ptr<MainWindow> shown = openFreshWindow();
    ASSERT_TRUE(shown);
    MainWindow &window = *shown;
    ASSERT_EQ(window.compositionMode(), CompositionMode::regular);
    VideoPlayerService &player = window.playerService();
    window.engine().importVideo(VideoSource::probe(QUrl::fromLocalFile(clip), QUuid::createUuid()));
    ASSERT_TRUE(waitFor([&] { return player.isMetadataReady() && !player.isSeeking(); }, 15000));
    player.seek(1.0);
    // It reads on to 1 s: at a load of 100 it took up to 4.7 s, waited for while the decks work.
    ASSERT_TRUE(mediatest::waitWhileDecoding(*player.player(), [&] { return !player.isSeeking(); }));
    QToolButton *button = window.findChild<MainToolbar *>()->button(QStringLiteral("playPause"));
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(button->accessibleName(), "Play");

    // A 10 ms timer stands for the input and accessibility queries the window answers.
    QElapsedTimer wall;
    double earlyLead = 0; // how far the playhead ran ahead of the wall clock in the first half second
    QObject::connect(window.playerService().clock(), &PlaybackClock::playheadTimeChanged, [&](double t) {
        if (wall.isValid() && wall.elapsed() < 500)
            earlyLead = std::max(earlyLead, (t - 1.0) - wall.elapsed() / 1000.0);
    });
    wall.start();
    testsupport::TickGapProbe probe(10);
    button->click();
    EXPECT_EQ(button->accessibleName(), "Pause");
    ASSERT_TRUE(waitFor([&] { return !player.wantsToPlay(); }, 20000));
    const double seconds = wall.elapsed() / 1000.0;
    probe.stop();
    const double longestGap = probe.longestGapMs();
    std::printf("played 3 s of 720p in %.2f s; longest gap between 10 ms ticks %.0f ms; early lead %.3f s\n", seconds,
                longestGap, earlyLead);
    RecordProperty("longestTickGapMs", int(longestGap));

    EXPECT_LT(earlyLead, 0.25); // no jump at the start
    EXPECT_GT(seconds, 2.5);    // played, not skipped through
    EXPECT_LT(longestGap, 1000); // starved, it went 2–3 s without answering
    // At the end the button offers Play again, also after a click on the ruler.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(button->accessibleName(), "Play");
    const double before = player.clock()->playheadTime();
    auto *ruler = window.findChild<RulerView *>();
    ASSERT_NE(ruler, nullptr);
    const QPointF at(ruler->width() / 8.0, ruler->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, ruler->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, ruler->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(ruler, &press);
    QApplication::sendEvent(ruler, &release);
    // The seek decodes from a keyframe: seconds on a busy machine, waited for while it goes on.
    ASSERT_TRUE(mediatest::waitWhileDecoding(*player.player(), [&] { return !player.isSeeking(); }));
    EXPECT_NE(player.clock()->playheadTime(), before);
    EXPECT_EQ(button->accessibleName(), "Play");
    EXPECT_FALSE(player.wantsToPlay());
}

TEST(PlayerWindow, QuickCutsPlayToTheEndFromHomeAndFromARulerClickBetweenFrames)
{
    QTemporaryDir dir;
    const QString far = testsupport::makeNumberedCameraClip(dir.path(), QStringLiteral("far.mp4"), 12, 1920,
                                                                   1080, 30, 8);
    const QString near = testsupport::makeNumberedClip(dir.path(), QStringLiteral("near.mp4"), 1, false, 1280, 720);
    ASSERT_FALSE(far.isEmpty());
    ASSERT_FALSE(near.isEmpty());
    const std::unique_ptr<MainWindow> shown = openFreshWindow();
    ASSERT_TRUE(shown);
    MainWindow &window = *shown;
    VideoPlayerService &player = window.playerService();
    const VideoSource a = VideoSource::probe(QUrl::fromLocalFile(far), QUuid::createUuid());
    const VideoSource b = VideoSource::probe(QUrl::fromLocalFile(near), QUuid::createUuid());
    window.engine().setVideoSources({a, b});
    window.engine().setVideoSegments({testsupport::cut(a, 0, 1.2, 0), testsupport::cut(b, 0, 0.4, 1.2),
                                      testsupport::cut(a, 9.5, 11.5, 1.6)});
    ASSERT_TRUE(waitFor([&] { return player.isMetadataReady() && !player.isSeeking(); }, 15000));
    ASSERT_DOUBLE_EQ(player.duration(), 3.6);
    QToolButton *button = window.findChild<MainToolbar *>()->button(QStringLiteral("playPause"));
    auto *ruler = window.findChild<RulerView *>();
    ASSERT_NE(ruler, nullptr);

    // Where a click lands shortly before the first cut, between two frames.
    double x = 0;
    while (x < ruler->width() && (ruler->scrubTime(x) < 1.0 || std::fabs(std::remainder(ruler->scrubTime(x) * 30, 1)) < 0.2))
        x += 1;
    ASSERT_LT(ruler->scrubTime(x), 1.2);
    const QPointF at(x, ruler->height() / 2.0);

    for (const bool fromHome : {true, false}) {
        SCOPED_TRACE(fromHome ? "Home" : "ruler click");
        if (fromHome) {
            QTest::keyClick(&window, Qt::Key_Home);
        } else {
            QTest::mouseClick(ruler, Qt::LeftButton, {}, at.toPoint());
        }
        ASSERT_TRUE(mediatest::waitWhileDecoding(*player.player(), [&] { return !player.isSeeking(); }));
        EXPECT_EQ(player.clock()->playheadTime(), fromHome ? 0.0 : ruler->scrubTime(x));
        button->click();
        EXPECT_EQ(button->accessibleName(), "Pause");
        // Played through, the button offers Play again at the end; frozen at a cut it never does.
        EXPECT_TRUE(waitFor([&] { return button->accessibleName() == "Play"; }, 30000))
            << "playhead stays at " << player.clock()->playheadTime();
        ASSERT_TRUE(waitFor([&] { return !player.isSeeking(); }));
        // The last picture, once decoded: a busy machine brings it later, a stale one never.
        waitFor([&] { return testsupport::frameNumberOf(player.player()->currentFrame()) == 344; }, 10'000);
        waitFor([] { return false; }, 300);
        EXPECT_NEAR(player.clock()->playheadTime(), 3.6, 0.05);
        EXPECT_EQ(testsupport::frameNumberOf(player.player()->currentFrame()), 344);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(button->accessibleName(), "Play");
    }
}
