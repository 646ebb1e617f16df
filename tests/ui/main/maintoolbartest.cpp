/*
 * Tests the main window's toolbar: its leading project name or website link, the language and
 * appearance toggles stored in QSettings, space as play and pause, track import, the log and cache
 * buttons, and the painted style of its icon tiles. Window builds a main window on fresh settings
 * whose player factory records the ScriptedPlayer it creates, so a test can settle seeks and read
 * playback directly. barWith makes a second toolbar over the same window's models with chosen
 * links. Buttons are found by name, and their icons are read through symbolOf.
 */
#include "ui/main/fileimport.h"
#include "ui/main/interfacelanguage.h"
#include "ui/main/linkbutton.h"
#include "ui/main/maintoolbar.h"
#include "ui/main/mainwindow.h"
#include "ui/main/toolbariconbuttonstyle.h"

#include "project/projectsession.h"
#include "timeline/playerscriptedplayer.h"
#include "timeline/timelineengine.h"
#include "timeline/videoplayerservice.h"
#include "tracks/gpxservice.h"
#include "tracks/logstore.h"

#include "support/testartifacts.h"
#include "support/timelinefixtures.h"
#include "support/waitfor.h"
#include "freshstart.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace routereel;
using testsupport::FreshStart;
using testsupport::waitFor;

namespace {

// Members are built in declaration order, so fresh resets settings before the window reads them.
// player must also exist before the window, whose factory writes to it.
struct Window {
    FreshStart fresh;
    // Set by the window's player factory when the window creates its player, and null until then.
    ScriptedPlayer *player = nullptr;
    MainWindow window{{.makePlayer = [this] { return player = new ScriptedPlayer; },
                       .network = QNetworkInformation::Reachability::Online}};
    MainToolbar &bar = *window.findChild<MainToolbar *>();
    QList<QUrl> opened;

    Window()
    {
        window.show();
        QApplication::setActiveWindow(&window);  // tests share one display
        EXPECT_TRUE(window.isActiveWindow());
        // The restore is read off the window's thread; what is asked meanwhile waits for it.
        EXPECT_TRUE(waitFor([&] { return window.session().didAttemptAutoRestore() && window.session().isSettled(); }));
    }
    QToolButton *button(const char *name) { return bar.button(QString::fromLatin1(name)); }
    // A toolbar of the same window with the given addresses, opening links into `opened`.
    std::unique_ptr<MainToolbar> barWith(const QString &name, const QString &url, const QString &email = {})
    {
        ProductLinks links;
        links.websiteName = name;
        links.websiteURL = url;
        links.feedbackEmail = email;
        // Each URL is recorded and reported as opened; the comma expression appends and then
        // returns true.
        links.open = [this](const QUrl &url) { return opened.append(url), true; };
        return std::make_unique<MainToolbar>(
            MainToolbar::Models{window.windowState(), window.playerService(), window.fileImport(), window.logStore()},
            nullptr, links);
    }
};

} // namespace

// The website link shows only when a name is given and no project is open, and a click adds
// src=app_main to the given query. Once a project URL is set, the link gives way to the project
// label. The label shows the file name without its last extension, trip.final from trip.final.rrl,
// with the full path as tooltip. A URL that will not parse opens nothing, and an email address
// makes the feedback button show and open the feedback sheet.
TEST(MainToolbar, LeadingItemNamesTheProjectOrLinksTheProductPage)
{
    Window w;
    auto bar = w.barWith("Example", "https://example.org/app?lang=en");
    bar->show();
    auto *website = bar->findChild<LinkButton *>("website");
    auto *project = bar->findChild<QWidget *>("currentProject");
    ASSERT_TRUE(website->isVisible());
    EXPECT_FALSE(project->isVisible());
    EXPECT_EQ(website->toolTip(), "Open Example");
    EXPECT_EQ(website->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(website, Qt::LeftButton);
    EXPECT_EQ(w.opened, QList<QUrl>{QUrl("https://example.org/app?lang=en&src=app_main")});
    // Neither the feedback button (no address) nor, in the window, the page link (no name) appear.
    EXPECT_FALSE(bar->button("feedback")->isVisible());
    EXPECT_FALSE(w.bar.findChild<LinkButton *>("website")->isVisible());

    w.window.windowState().setProjectURL(QUrl::fromLocalFile("/rides/alps/trip.final.rrl"));
    ASSERT_TRUE(waitFor([&] { return project->isVisible(); }));  // the toolbar lays out on its next turn
    EXPECT_FALSE(website->isVisible());
    QStringList texts;
    for (QLabel *label : project->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Current Project: ", "trip.final"}));
    EXPECT_EQ(project->toolTip(), "/rides/alps/trip.final.rrl");

    w.opened.clear();
    auto broken = w.barWith("Example", "::not a url", "a@b.c");
    broken->show();
    QTest::mouseClick(broken->findChild<LinkButton *>("website"), Qt::LeftButton);
    EXPECT_TRUE(w.opened.isEmpty());
    EXPECT_TRUE(broken->button("feedback")->isVisible());
    QTest::mouseClick(broken->button("feedback"), Qt::LeftButton);
    EXPECT_TRUE(w.window.windowState().showFeedbackSheet());
}

// A stored language with no catalogue speaks English, names Chinese as the other
// language's opposite ("中", "Switch to English"), and a press stores "en".
TEST(MainToolbar, LanguageButtonTakesAnyOtherStoredValueAsNotEnglish)
{
    // Each stored value is kept as it is, in the state and in the language list setting, yet each
    // is treated as not English. "EN" in capitals shows that the match is case-sensitive.
    for (const char *stored : {"fr", "zh-Hant", "EN"}) {
        SCOPED_TRACE(stored);
        FreshStart fresh;
        QSettings().setValue("appLanguage", stored);
        InterfaceLanguage::install(InterfaceLanguage::stored());  // as at start
        EXPECT_EQ(QSettings().value("AppleLanguages").toStringList(), QStringList{stored});
        MainWindow window({.makePlayer = {}, .network = QNetworkInformation::Reachability::Online});
        window.show();
        QToolButton *language = window.findChild<MainToolbar *>()->button("language");
        QToolButton *importVideo = window.findChild<MainToolbar *>()->button("importVideo");
        EXPECT_EQ(window.windowState().appLanguage(), stored);
        EXPECT_EQ(language->text(), "中");
        EXPECT_EQ(language->toolTip(), "Switch to English");
        EXPECT_EQ(language->accessibleName(), "Switch to English");
        EXPECT_EQ(importVideo->toolTip(), "Import Video");
        if (QLatin1String(stored) == "fr")
            saveTestArtifact(window.grab().toImage(), "main-window-stored-fr");

        // Whatever was stored, the first press stores "en" and the next stores "zh-Hans".
        // Retranslation follows the catalogue load, so the later checks wait for it.
        QTest::mouseClick(language, Qt::LeftButton);
        EXPECT_EQ(QSettings().value("appLanguage").toString(), "en");
        EXPECT_EQ(QSettings().value("AppleLanguages").toStringList(), QStringList{"en"});
        EXPECT_EQ(language->text(), "EN");
        EXPECT_EQ(language->toolTip(), "切换到中文");
        // One turn of the event loop lets any queued retranslation run before the tooltip is
        // checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(importVideo->toolTip(), "Import Video");

        QTest::mouseClick(language, Qt::LeftButton);
        EXPECT_EQ(QSettings().value("appLanguage").toString(), "zh-Hans");
        ASSERT_TRUE(waitFor([&] { return importVideo->toolTip() == "导入视频"; }));
        QTest::mouseClick(language, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return importVideo->toolTip() == "Import Video"; }));
    }
}

// In the default English state the button offers Chinese. A press stores zh-Hans in the state and
// in settings, and retranslates other buttons, including importVideo's tooltip and the log
// button's accessible name.
TEST(MainToolbar, LanguageAndAppearanceButtonsSwitchTheWholeWindow)
{
    Window w;
    WindowState &state = w.window.windowState();
    EXPECT_EQ(w.button("language")->text(), "EN");
    EXPECT_EQ(w.button("language")->toolTip(), "切换到中文");
    QTest::mouseClick(w.button("language"), Qt::LeftButton);
    EXPECT_EQ(state.appLanguage(), "zh-Hans");
    EXPECT_EQ(QSettings().value("AppleLanguages").toStringList(), QStringList{"zh-Hans"});
    ASSERT_TRUE(waitFor([&] { return w.button("importVideo")->toolTip() == "导入视频"; }));
    EXPECT_EQ(w.button("language")->text(), "中");
    EXPECT_EQ(w.button("language")->toolTip(), "Switch to English");
    EXPECT_EQ(w.button("log")->accessibleName(), "日志");
    QTest::mouseClick(w.button("language"), Qt::LeftButton);
    EXPECT_EQ(state.appLanguage(), "en");
    ASSERT_TRUE(waitFor([&] { return w.button("importVideo")->toolTip() == "Import Video"; }));

    // Only "dark" is dark; any other value reads as light and a press makes it dark.
    for (const char *stored : {"light", "Dark", "sepia"}) {
        // Each pass sets the next value while dark is on, so it also checks that setAppAppearance
        // leaves dark for light. Light means the moon icon and a window colour with lightness
        // above 128; a press stores dark, shows the sun and drops the lightness below 128.
        state.setAppAppearance(stored);
        EXPECT_EQ(w.bar.symbolOf("appearance"), "moon.fill") << stored;
        EXPECT_EQ(w.button("appearance")->toolTip(), "Switch to Dark Mode");
        EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
        QTest::mouseClick(w.button("appearance"), Qt::LeftButton);
        EXPECT_EQ(state.appAppearance(), "dark");
        EXPECT_EQ(QSettings().value("appAppearance").toString(), "dark");
        EXPECT_EQ(w.bar.symbolOf("appearance"), "sun.max.fill");
        EXPECT_EQ(w.button("appearance")->toolTip(), "Switch to Light Mode");
        EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    }
    QTest::mouseClick(w.button("appearance"), Qt::LeftButton);
    EXPECT_EQ(state.appAppearance(), "light");
}

// Space does nothing while no clip is ready. After a clip settles, the first space shows pause
// without starting the player, because its first seek is still pending. The second space pauses
// before the seek completes, so completing it starts nothing, and a third space plays.
TEST(MainToolbar, SpacePlaysAndPausesAsTheUserAskedExceptInTextFields)
{
    Window w;
    const auto space = [&](QWidget *target) { QTest::keyClick(target, Qt::Key_Space); };
    EXPECT_FALSE(w.button("playPause")->isEnabled());
    space(&w.window);
    EXPECT_FALSE(w.player->isPlaying());

    // A loaded clip whose first seek has not finished: the player holds back.
    VideoTimelineSnapshot clip;
    clip.sources = {testsupport::source(10)};
    clip.segments = {testsupport::cut(clip.sources[0], 0, 10, 0)};
    // The replace count taken before loading tells when the player has taken the new timeline.
    const int replaced = w.player->replaceCount;
    w.window.playerService().loadTimeline(clip);
    ASSERT_TRUE(waitFor([&] { return w.player->replaceCount > replaced; }));
    w.player->settle(PreviewPlayer::ItemStatus::readyToPlay);
    ASSERT_TRUE(w.button("playPause")->isEnabled());
    EXPECT_EQ(w.bar.symbolOf("playPause"), "play.fill");
    EXPECT_EQ(w.button("playPause")->accessibleName(), "Play");
    EXPECT_TRUE(w.button("playPause")->toolTip().isEmpty());
    space(&w.window);
    EXPECT_FALSE(w.player->isPlaying());
    EXPECT_EQ(w.bar.symbolOf("playPause"), "pause.fill");
    space(&w.window);  // the second press pauses though the player never started
    w.player->completeSeek();
    EXPECT_FALSE(w.player->isPlaying());
    EXPECT_EQ(w.bar.symbolOf("playPause"), "play.fill");

    space(&w.window);
    EXPECT_TRUE(w.player->isPlaying());
    EXPECT_EQ(w.bar.symbolOf("playPause"), "pause.fill");
    // A focused line edit keeps space as text: the space is typed and playback goes on.
    auto *field = new QLineEdit(&w.window);
    field->show();
    field->setFocus();
    space(field);
    EXPECT_EQ(field->text(), " ");
    EXPECT_TRUE(w.player->isPlaying());
}

// Clearing the engine right after the click makes the parse results stale.
TEST(MainToolbar, TrackImportParsesEachFileAndDropsStaleResults)
{
    Window w;
    QTemporaryDir dir;
    QList<QUrl> chosen;
    for (const char *name : {"a.gpx", "b.gpx", "c.gpx"}) {
        QFile::copy(ROUTEREEL_TEST_DATA "/tracks/ride.gpx", dir.filePath(name));
        chosen << QUrl::fromLocalFile(dir.filePath(name));
    }
    w.window.fileImport().setPanel([&](const QStringList &) { return chosen; });
    // The project changes while the files are parsed: nothing of them arrives.
    QTest::mouseClick(w.button("importTracks"), Qt::LeftButton);
    w.window.engine().clear();
    QThreadPool::globalInstance()->waitForDone();
    // waitForDone lets the background parsing finish, and the 200 ms idle lets queued results
    // reach the window; none of them may be applied.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(w.window.gpxService().tracks().isEmpty());

    // The same import with nothing changed lands all three files as three tracks and three
    // segments.
    QTest::mouseClick(w.button("importTracks"), Qt::LeftButton);
    // The first track that lands starts the map's web view on the window's thread: seconds on a busy machine.
    ASSERT_TRUE(waitFor([&] { return w.window.gpxService().tracks().size() == 3; }, 30'000));
    EXPECT_EQ(w.window.engine().segments().size(), 3);
}

// An unread entry switches the log symbol to the alert bubble. Opening the log sheet marks every
// entry read and brings doc.text back.
TEST(MainToolbar, LogButtonShowsUnreadEntriesUntilTheLogOpens)
{
    Window w;
    EXPECT_EQ(w.bar.symbolOf("log"), "doc.text");
    w.window.logStore().add(LogEntry::Level::error, "Disk full", "while writing");
    EXPECT_EQ(w.bar.symbolOf("log"), "exclamationmark.bubble.fill");
    QTest::mouseClick(w.button("log"), Qt::LeftButton);
    EXPECT_TRUE(w.window.windowState().showLogSheet());
    EXPECT_EQ(w.window.logStore().unreadCount(), 0);
    EXPECT_EQ(w.bar.symbolOf("log"), "doc.text");
    QTest::mouseClick(w.button("cache"), Qt::LeftButton);
    EXPECT_TRUE(w.window.windowState().showCacheSheet());
}

TEST(ToolbarIconButtonStyle, TileKeepsItsSizeFadesWhenDisabledAndDeepensWhenPressed)
{
    Window w;
    QToolButton *tile = w.button("cache");
    EXPECT_GE(tile->width(), 36);
    EXPECT_GE(tile->height(), 26);
    // The fill's strength over white at a spot of the tile with no symbol.
    const auto fillAt = [](QToolButton *b) {
        QImage image(b->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        b->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return 255 - image.pixelColor(image.width() / 2, 3).lightness();
    };
    const int resting = fillAt(tile);
    tile->setDown(true);
    const int pressed = fillAt(tile);
    tile->setDown(false);
    EXPECT_GT(resting, 0);
    // 0.2 / 0.06 is about 3.33, so with the 1.2 tolerance the pressed fill must be about 2.1 to
    // 4.5 times the resting one.
    EXPECT_NEAR(double(pressed) / resting, 0.2 / 0.06, 1.2);
    const QSize size = tile->size();
    // Disabling the action must fade the fill to 0.45 of resting while the size hint stays 36 by
    // 26 and the actual size does not change.
    tile->defaultAction()->setEnabled(false);
    EXPECT_EQ(tile->sizeHint(), QSize(36, 26));
    EXPECT_EQ(tile->size(), size);
    EXPECT_NEAR(fillAt(tile), resting * 0.45, 1.5);
    saveTestArtifact(w.bar.grab().toImage(), "toolbar-en-light");
}
