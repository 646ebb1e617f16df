/*
 * Drives the export action of the ExportWindow fixture through its readiness, its button checks,
 * the start path with the save dialog, and the dialog's own handling of file names. Each test
 * builds a fresh window, adds tracks and clips through the fixture, changes one thing, then
 * triggers the action or calls startExport. It then reads back the recorded errors, the proposed
 * file names, the window state flags and the task queued on w.queue. The save-dialog tests drive a
 * real QFileDialog from a zero-delay timer instead, because runSaveDialog blocks in the dialog's
 * modal loop until the dialog is accepted.
 */
#include "exportwindowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

using namespace exportui;

// Readiness is read as the enabled state of the QAction. The spy must see exactly five
// canExportChanged emissions over these steps, so an emission without a real change, or a missed
// one, breaks the final count.
TEST(ExportAction, ReadinessFollowsTheModels)
{
    ExportWindow w;
    QSignalSpy changes(&w.action, &ExportAction::canExportChanged);
    const auto ready = [&] { return w.action.action()->isEnabled(); };
    w.addTrack(30);
    w.loadClip(60, {1920, 1080}, false);
    EXPECT_FALSE(ready());  // metadata still loading
    // Settling the media item as readyToPlay ends the metadata wait, and only then may the action
    // become ready.
    w.media->settle(PreviewPlayer::ItemStatus::readyToPlay);
    EXPECT_TRUE(ready());
    w.gpx.setTracks({});
    EXPECT_FALSE(ready());  // a video without a track
    w.addTrack(30);
    w.useOverlay();
    w.engine.setSegments({});
    EXPECT_FALSE(ready());  // overlay needs a GPX range, whatever the player has
    // A new track brings a range back, so readiness returns with the overlay still on.
    w.addTrack(20, 5);
    EXPECT_TRUE(ready());
    EXPECT_EQ(changes.count(), 5);
}

// Each case starts from a 4K clip with the 2K preset chosen, applies one change and presses the
// button. The case gives the single error expected, whether the network alert shows and, when the
// sheet opens, the preset it opens with. A case without opensWith expects the sheet closed and 2K
// untouched.
TEST(ExportAction, ExportButtonRefusesOrOpensTheSheet)
{
    const QString noWidgets =
        QStringLiteral("No widgets are enabled. Enable at least one (Map / Path / Time / Speed) before exporting.");
    struct Case {
        const char *name;
        std::function<void(ExportWindow &)> change;
        QString error = {};
        bool networkAlert = false;
        std::optional<ExportPreset> opensWith = {};  // from 2K
    };
    // Going offline matters only where a map is drawn, either the Map widget or Path shown over a
    // map. Path alone offline opens the sheet with the preset moved to original, and overlay mode
    // moves it to p1080.
    const QList<Case> cases{
        {"no widget", [](ExportWindow &w) { w.time.setEnabled(false); }, noWidgets},
        {"map offline", [](ExportWindow &w) { w.map.setEnabled(true); w.online = false; }, {}, true},
        {"path over a map offline", [](ExportWindow &w) { w.gpsPath.setEnabled(true); w.gpsPath.setShowMap(true);
                                                          w.online = false; }, {}, true},
        {"path alone offline", [](ExportWindow &w) { w.time.setEnabled(false); w.gpsPath.setEnabled(true);
                                                     w.online = false; }, {}, false, ExportPreset::original},
        {"overlay", [](ExportWindow &w) { w.useOverlay(); }, {}, false, ExportPreset::p1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportWindow w;
        w.addTrack(30);
        w.loadClip(60, {3840, 2160});
        w.state.setSelectedPreset(ExportPreset::p2K);
        c.change(w);
        w.action.action()->trigger();
        // errors holds every message shown, so an empty expected string means no message at all,
        // not one empty message.
        EXPECT_EQ(w.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(w.state.showNetworkAlert(), c.networkAlert);
        EXPECT_EQ(w.state.showExportSheet(), c.opensWith.has_value());
        EXPECT_EQ(w.state.selectedPreset(), c.opensWith.value_or(ExportPreset::p2K));
    }
}

// A case with an error expects no proposed name and nothing queued. Otherwise exactly one name is
// proposed and the queued job writes to the URL the fixture answered with, at compression 1.0.
TEST(ExportAction, StartChecksThenAsksForTheFileAndQueues)
{
    struct Case {
        const char *name;
        std::function<void(ExportWindow &)> change;
        QString error;           // shown instead of the save dialog
        QString nameEnd = {};    // of the proposed file
        // From the 2160-line clip below, the original preset keeps scale 1 and 1080p gives 1080 /
        // 2160 = 0.5.
        double outputScale = 1;
    };
    // The order of the checks is the builder's; here their message replaces the dialog.
    const QList<Case> cases{
        {"no tracks, no video", [](ExportWindow &w) { w.gpx.setTracks({}); w.player.reset(); },
         QStringLiteral("Import GPX before exporting.")},
        {"original", [](ExportWindow &) {}, {}, QStringLiteral("_4k.mp4")},
        {"1080p", [](ExportWindow &w) { w.state.setSelectedPreset(ExportPreset::p1080); }, {},
         QStringLiteral("_1080p.mp4"), 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportWindow w(1.4);
        w.addTrack(30);
        w.loadClip(60, {3840, 2160});
        c.change(w);
        w.startExport();
        EXPECT_EQ(w.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(w.proposed.size(), c.error.isEmpty() ? 1 : 0);
        ASSERT_EQ(w.queued().has_value(), c.error.isEmpty());
        if (!w.queued())
            continue;
        // The proposed name is a date, a dash and six digits, then the preset's ending, as in
        // 2024-05-01-142233_1080p.mp4.
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d{6}" + c.nameEnd + '$').match(w.proposed[0]).hasMatch())
            << qPrintable(w.proposed[0]);
        EXPECT_DOUBLE_EQ(w.queued()->outputScale, c.outputScale);
        EXPECT_EQ(w.queued()->compressionFactor, 1.0);
        EXPECT_EQ(w.queued()->outputURL, w.answer);
    }

    // An empty answer is a cancelled dialog. A name was still proposed, but no error is shown and
    // the queue stays idle.
    ExportWindow cancelled;
    cancelled.addTrack(30);
    cancelled.loadClip(60, {1920, 1080});
    cancelled.answer.clear();
    cancelled.startExport();
    EXPECT_EQ(cancelled.proposed.size(), 1);
    EXPECT_TRUE(cancelled.errors.isEmpty());
    EXPECT_FALSE(cancelled.queue.isBusy());
}

// startExport checks the window again after the dialog returns, not only before it. The first run
// empties the engine and drops the player while the dialog is up, so it fails with the no-video
// message. The second run moves a widget and adds a track during the dialog, and the job must
// carry both changes.
TEST(ExportAction, WhatChangesDuringTheSaveDialogIsCheckedAndExported)
{
    ExportWindow w;
    w.addTrack(30);
    w.loadClip(60, {1920, 1080});
    w.duringDialog = [&] { w.engine.clear(); w.player.reset(); };
    w.startExport();
    EXPECT_FALSE(w.queue.isBusy());
    EXPECT_EQ(w.errors, QStringList{"Cannot export: no video has been loaded."});  // the user chose a file: not silent

    w.loadClip(60, {1920, 1080});
    // The dialog's own event loop outlasts the time the clips may take to answer.
    w.action.setSourceCheckLimit(300);
    bool lookShownOverTheDialog = false;
    w.duringDialog = [&] {
        // A full second inside the dialog lets the 300 ms source check run out while the dialog is
        // open. Any visible progress dialog at this point would be the check's look shown over the
        // save dialog.
        testsupport::waitFor([] { return false; }, 1000);
        for (const QProgressDialog *look : w.window.findChildren<QProgressDialog *>())
            lookShownOverTheDialog |= look->isVisible();
        w.state.setPosition(WidgetKind::time, QPointF(100, 100));
        w.addTrack(10, 40);
    };
    w.startExport();
    // errors still holds the first run's message, so one error and two proposals mean the second
    // run added neither a message nor a second dialog.
    EXPECT_TRUE(w.errors.size() == 1 && w.proposed.size() == 2) << "one dialog, one export";
    EXPECT_FALSE(lookShownOverTheDialog) << "the look, already over, came up over the dialog";
    ASSERT_TRUE(w.queued());
    EXPECT_EQ(w.queued()->tracks.size(), 2);
    EXPECT_EQ(w.queued()->segments, w.engine.segments());
    // The job's coordinates are twice the position set on the state: 100 gives 200.
    EXPECT_EQ(std::pair(w.queued()->timeWidget.x, w.queued()->timeWidget.y), std::pair(200, 200));
}

// The zero-delay timer fires inside runSaveDialog's modal loop. It reads what the dialog proposes,
// points the dialog at a temporary directory and accepts "ride", which comes back with .mp4 added.
TEST(ExportAction, SaveDialogProposesTheNameAndWritesMpeg4)
{
    QTemporaryDir dir;
    QStringList proposed, filters;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        proposed = dialog->selectedFiles();
        filters = dialog->nameFilters();
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("ride"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QUrl chosen = ExportAction::runSaveDialog(nullptr, QStringLiteral("2024-05-01-142233_1080p.mp4"));
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_TRUE(proposed[0].endsWith(QStringLiteral("/2024-05-01-142233_1080p.mp4"))) << qPrintable(proposed[0]);
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].contains(QStringLiteral("*.mp4"))) << qPrintable(filters[0]);
    EXPECT_EQ(chosen, QUrl::fromLocalFile(dir.filePath(QStringLiteral("ride.mp4"))));
}

TEST(ExportAction, TypedNamesEndInMp4)
{
    QTemporaryDir dir;
    // This existing file makes the old.mov case ask to replace, since its name gains .mp4.
    QFile existing(dir.filePath(QStringLiteral("old.mov.mp4")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Case {
        QString typed;
        QString saved;
        bool asksToReplace = false;
    };
    for (const Case &c : {Case{"ride.mov", "ride.mov.mp4"}, Case{"RIDE.MP4", "RIDE.MP4"}, Case{"ride", "ride.mp4"},
                          Case{"old.mov", "old.mov.mp4", true}}) {
        SCOPED_TRACE(qPrintable(c.typed));
        bool asked = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->setDirectory(dir.path());
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->clear();
            QTest::keyClicks(name, c.typed);
            // The replace question, when there is one, runs its own loop: answer it from there.
            QTimer::singleShot(200, dialog, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = true;
                    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                }
            });
            // The 200 ms timer is armed before Return is sent, because the replace question opens
            // while that key is handled and needs the answer already queued.
            QTest::keyClick(name, Qt::Key_Return);
        });
        const QUrl chosen = ExportAction::runSaveDialog(nullptr, QStringLiteral("2024-05-01-142233_1080p.mp4"));
        EXPECT_EQ(chosen, QUrl::fromLocalFile(dir.filePath(c.saved)));
        EXPECT_EQ(asked, c.asksToReplace);
    }
}
