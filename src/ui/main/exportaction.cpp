/*
 * Runs the Export command: a QAction whose enabled state follows canExport(), which is checked
 * again whenever a watched timeline, player, track or window-state signal fires. Each step builds
 * a fresh ExportTaskBuilder from the models and window state, so every check sees the state as it
 * is at that moment. Triggering the action checks widgets and the network, then opens the export
 * sheet. startExport then chains a source look, the save dialog, a second source look and the
 * enqueue. m_answer is taken at the start of that chain, and scope guards, Cancel or endStart
 * clear it when the chain stops early or ends.
 */
#include "exportaction.h"
#include "suffixsavedialog.h"

#include "ui/state/windowstate.h"

#include "widgets/canvasgeometry.h"
#include "export/exportqueue.h"
#include "export/exportsourcelook.h"
#include "timeline/timelineengine.h"
#include "timeline/videoplayerservice.h"
#include "tracks/gpxservice.h"

#include <QAction>
#include <QScopeGuard>
#include <QDateTime>
#include <QFileDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

namespace routereel {

namespace {

// A look that ends sooner shows nothing.
constexpr int lookProgressDelayMs = 400;

} // namespace

ExportAction::ExportAction(const Models &models, WindowState &state, NetworkQuery isConnected,
                           AlertSink presentError, QWidget *window)
    : QObject(window),
      m_models(models),
      m_state(state),
      m_isConnected(std::move(isConnected)),
      m_presentError(std::move(presentError)),
      m_window(window),
      m_action(new QAction(this))
{
    m_action->setObjectName(QStringLiteral("exportAction"));
    m_action->setText(tr("Export"));
    m_action->setToolTip(tr("Export"));
    connect(m_action, &QAction::triggered, this, &ExportAction::checkWidgetsAndExport);

    // Readiness has no stored flag: every model it reads recomputes it.
    const TimelineEngine &engine = m_models.task.engine;
    VideoPlayerService &player = m_models.playerService;
    for (auto signal : {&TimelineEngine::segmentsChanged, &TimelineEngine::videoSourcesChanged,
                        &TimelineEngine::videoSegmentsChanged, &TimelineEngine::canvasOriginChanged})
        connect(&engine, signal, this, &ExportAction::modelsChanged);
    for (auto signal : {&VideoPlayerService::isLoadedChanged, &VideoPlayerService::isMetadataReadyChanged,
                        &VideoPlayerService::videoURLChanged, &VideoPlayerService::videoFPSChanged,
                        &VideoPlayerService::durationChanged, &VideoPlayerService::videoBitRateChanged})
        connect(&player, signal, this, &ExportAction::modelsChanged);
    connect(&m_models.task.gpxService, &GPXService::tracksChanged, this, &ExportAction::modelsChanged);
    connect(&m_state, &WindowState::compositionModeChanged, this, &ExportAction::modelsChanged);
    connect(&m_state, &WindowState::exportCompressionFactorChanged, this, &ExportAction::modelsChanged);
    // Seeded here so that the first modelsChanged compares against real readiness and the action
    // starts enabled or disabled correctly.
    m_canExport = canExport();
    m_action->setEnabled(m_canExport);
}

// canExportChanged fires only when readiness flips, for example from false to true once a clip
// loads. exportFactsChanged fires on every watched signal, because size, rate or preset facts can
// change while readiness stays the same.
void ExportAction::modelsChanged()
{
    const bool ready = canExport();
    if (ready != m_canExport) {
        m_canExport = ready;
        m_action->setEnabled(ready);
        emit canExportChanged(ready);
    }
    emit exportFactsChanged();
}

// Nothing is cached: each call copies the window's composition, preset, compression, map settings,
// layout size and widget positions into a new builder. protectedFiles is filled only when a
// provider is set.
ExportTaskBuilder ExportAction::builder() const
{
    ExportTaskBuilder::WindowState state;
    state.compositionMode = m_state.compositionMode();
    state.selectedPreset = m_state.selectedPreset();
    state.compressionFactor = m_state.exportCompressionFactor();
    state.mapProvider = m_state.mapProvider();
    state.mapboxToken = m_state.mapboxToken();
    state.mapLanguage = m_state.appLanguage();
    state.layoutSize = layoutSize();
    if (m_protectedFiles)
        state.protectedFiles = m_protectedFiles();
    const WidgetPositions positions = m_state.widgetPositions();
    state.mapPosition = positions.map;
    state.timePosition = positions.time;
    state.speedPosition = positions.speed;
    state.gpsPathPosition = positions.gpsPath;
    state.heartRatePosition = positions.heartRate;
    state.heartRateGraphPosition = positions.heartRateGraph;
    return ExportTaskBuilder(m_models.task, ExportTaskBuilder::PlayerState::of(m_models.playerService), state);
}

QSizeF ExportAction::layoutSize() const
{
    const QSizeF canvas = m_models.task.engine.canvasOrigin().value_or(VideoTimelineSnapshot::defaultCanvasSize);
    return referenceCanvasSize(canvas, m_state.widgetLayoutSize());
}

QString ExportAction::proposedFileName() const
{
    const ExportTaskBuilder b = builder();
    // Overlay exports are named after the preset the builder settles on, and other exports after
    // the selected preset.
    const ExportPreset preset = b.isOverlay() ? b.effectiveExportPreset() : m_state.selectedPreset();
    const QSizeF size = b.exportOutputSize(preset);
    // The label takes the scaled short side: a 1920x1080 output at scale 0.5 gives min(1920, 1080)
    // * 0.5 = 540 for resolutionLabel.
    const double shortSide = std::min(size.width(), size.height()) * b.outputScale(preset);
    // Local time: the stamp is for the user to recognise the file by.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return stamp + QLatin1Char('_') + resolutionLabel(shortSide) + QStringLiteral(".mp4");
}

// Each check stops the chain in turn. A builder that cannot export stops silently, a loading
// refusal or a widget error shows a message, and a missing connection raises the window state's
// network alert. The sheet opens only after all of them pass.
void ExportAction::checkWidgetsAndExport()
{
    const ExportTaskBuilder b = builder();
    if (!b.canExport() || refusedWhileLoading())
        return;
    if (const auto error = b.checkWidgets()) {
        m_presentError(error->message());
        return;
    }
    if (b.needsNetwork() && !m_isConnected()) {
        m_state.setShowNetworkAlert(true);
        return;
    }
    // Non-overlay exports reset the selection to the original preset before the sheet opens.
    m_state.setSelectedPreset(b.isOverlay() ? b.effectiveExportPreset() : ExportPreset::original);
    m_state.setShowExportSheet(true);
}

QString ExportAction::projectLoadingMessage()
{
    return tr("The project's videos are still loading. Export again once they are in the timeline.");
}

// Project loading wins over the list of work under way. With neither, the result is an empty
// string, which refusedWhileLoading reads as no refusal.
QString ExportAction::unsettledMessage(const Unsettled &unsettled)
{
    if (unsettled.projectLoading)
        return projectLoadingMessage();
    if (unsettled.underWay.isEmpty())
        return {};
    return tr("The export waits for what is still under way: %1. Export again once it has ended.")
        .arg(unsettled.underWay.join(QStringLiteral(", ")));
}

bool ExportAction::refusedWhileLoading()
{
    // Without an unsettled provider, nothing is ever refused here.
    if (!m_unsettled)
        return false;
    const QString message = unsettledMessage(m_unsettled());
    if (message.isEmpty())
        return false;
    m_presentError(message);
    return true;
}

// An error that is not meant to be shown still refuses, silently.
bool ExportAction::refused(const std::optional<ExportStartError> &error)
{
    if (!error)
        return false;
    if (error->isShown())
        m_presentError(error->message());
    return true;
}

void ExportAction::startExport()
{
    // A start while a look is already running is ignored. Otherwise the answer is captured once
    // and the chain continues in chooseOutput when the first look finishes.
    if (isCheckingSources() || refusedWhileLoading())
        return;
    if (m_answering)
        m_answer = m_answering();
    checkSources([this](const std::optional<ExportError> &unreachable) { chooseOutput(unreachable); });
}

void ExportAction::chooseOutput(const std::optional<ExportError> &unreachable)
{
    // Clears the answer on every return from here, unless it is dismissed once the chain passes to
    // queue, whose own guard then clears it.
    auto stopped = qScopeGuard([this] { m_answer.reset(); });
    if (refusedWhileLoading() || refused(builder().check(unreachable)))
        return;
    // Stops on an empty URL from the dialog.
    const QUrl output = m_saveDialog(m_window, proposedFileName());
    if (output.isEmpty())
        return;
    // The dialog ran its own event loop: a probe, a track load or a Clear may
    // have changed the timeline meanwhile. The task is what the state is now,
    // and a user who has chosen a file hears why nothing was queued.
    if (refusedWhileLoading())
        return;
    stopped.dismiss();
    // Sources are looked at again after the dialog so that queue builds from their reachability as
    // it is now, not as it was before the dialog opened.
    checkSources([this, output](const std::optional<ExportError> &now) { queue(output, now); });
}

void ExportAction::queue(const QUrl &output, const std::optional<ExportError> &unreachable)
{
    const auto queued = qScopeGuard([this] { m_answer.reset(); });
    if (refusedWhileLoading())
        return;
    // The result holds either an ExportStartError, which is shown to the user, or the ExportTask
    // to enqueue.
    auto built = builder().build(output, unreachable);
    if (const auto *error = std::get_if<ExportStartError>(&built)) {
        m_presentError(error->message());
        return;
    }
    m_models.queue.enqueue(std::get<ExportTask>(built));
}

void ExportAction::checkSources(SourcesAnswer then)
{
    // The limit bounds how long the look waits on sources. The look is parented to this, and
    // endLook deletes it later.
    auto *look = new ExportSourceLook(builder().usedSourcePaths(), std::chrono::milliseconds(m_sourceCheckLimitMs),
                                      this);
    m_look = look;
    connect(look, &ExportSourceLook::finished, this, [this, then](const std::optional<ExportError> &unreachable) {
        // Before `then`, which may run the save dialog's own event loop.
        endLook();
        then(unreachable);
    });
    showLookProgress(*look);
    // Progress is wired before start, so even the earliest looked signal updates the dialog.
    look->start();
}

// Shown only when the look takes a while (a slow share): the user sees the
// clips answer one by one, and may give up on a folder that stands.
void ExportAction::showLookProgress(ExportSourceLook &look)
{
    const int total = look.total();
    const auto label = [total](int answered) {
        return tr("Looking for the clips before the export: %1 of %2 answered").arg(answered).arg(total);
    };
    // Not modal: the window stays at hand while a share answers.
    auto *progress = new QProgressDialog(label(0), tr("Cancel"), 0, total, m_window);
    progress->setObjectName(QStringLiteral("exportSourceLook"));
    progress->setWindowTitle(tr("Export"));
    progress->setAccessibleName(tr("Looking for the clips"));
    auto *bar = new QProgressBar(progress);
    bar->setAccessibleName(tr("Clips answered"));
    progress->setBar(bar);
    // The range went with the dialog's own bar.
    progress->setRange(0, total);
    // Auto close and auto reset are off, so reaching the total neither hides nor rewinds the
    // dialog. Only endLook takes it down.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(lookProgressDelayMs);
    progress->setValue(0);
    m_lookProgress = progress;
    connect(&look, &ExportSourceLook::looked, progress, [progress, label](int answered) {
        progress->setValue(answered);
        progress->setLabelText(label(answered));
    });
    // endLook disconnects the look from this, so its finished handler never runs after Cancel and
    // the chain stops here.
    connect(progress, &QProgressDialog::canceled, this, [this] {
        endLook();
        // Given up: a file handed over meanwhile may open now.
        m_answer.reset();
    });
}

// Abandons a look in progress the same way Cancel does. Nothing happens when no look is running.
void ExportAction::endStart()
{
    if (!isCheckingSources())
        return;
    endLook();
    // A file handed over meanwhile may open now.
    m_answer.reset();
}

// Disconnecting first keeps a late looked or finished signal from reaching this. Both objects are
// deleted later rather than at once, because endLook can run from inside the look's own finished
// signal.
void ExportAction::endLook()
{
    if (m_look) {
        m_look->disconnect(this);
        m_look->deleteLater();
        m_look = nullptr;
    }
    if (m_lookProgress) {
        m_lookProgress->disconnect(this);
        // Stops its show timer too: a look over before the dialog came up
        // would otherwise come up later over the save dialog.
        m_lookProgress->reset();
        m_lookProgress->hide();
        m_lookProgress->deleteLater();
        m_lookProgress = nullptr;
    }
}

QUrl ExportAction::runSaveDialog(QWidget *parent, const QString &fileName)
{
    // Limits the dialog to MP4 files and passes the suffix and the proposed name to
    // SuffixSaveDialog::choose.
    return SuffixSaveDialog::choose(parent, QStringLiteral("mp4"), fileName, [](QFileDialog &dialog) {
        dialog.setMimeTypeFilters({QStringLiteral("video/mp4")});
    });
}

} // namespace routereel
