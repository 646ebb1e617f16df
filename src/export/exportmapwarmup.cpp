/*
 * Prepares the map tiles an export needs before its frames are drawn. start() picks the frames'
 * map centres; when a web map renderer is present, it warms that renderer's pages on one thread
 * and probes the tile service at the first centre on another. probePathTiles() may run the probe
 * for the path widget instead, but only if start() left the probe thread unused. finish() joins
 * the page thread, drops the web renderer when its preparation failed, and then preloads raster
 * tiles around the centres if no web renderer remains. Both threads capture this, so the
 * destructor joins them before the object goes.
 */
#include "exportmapwarmup.h"

#include "maps/gpspathprojection.h"
#include "maps/gpspathrenderer.h"
#include "maps/tilecache.h"
#include "tracks/maptrackdata.h"

#include <QDebug>
#include <QThread>

#include <cmath>

namespace routereel {

namespace {

// Where the map of each exported frame is centred: the tiles around these are
// all that the frames can show. At most a million of them, evenly spread: a
// tile the preload misses is still fetched when its frame is drawn.
QList<trackinterpolation::LatLng> mapCentres(const TimelineEngine &engine, const QList<GPXTrack> &tracks,
                                             double start, double fps, long long frames)
{
    constexpr long long maximumCentres = 1'000'000;
    // Samples at most a million frames, evenly spaced: for 3,000,000 frames the step is 3, so
    // frames 0, 3, 6 and so on are used; for 500 frames max() gives 1,000,000 and the step is 1,
    // so every frame is sampled.
    const double step = double(std::max(frames, maximumCentres)) / double(maximumCentres);
    QList<trackinterpolation::LatLng> centres;
    std::optional<trackinterpolation::LatLng> previous;
    for (double i = 0; i < double(frames); i += step) {
        // std::floor turns the fractional index into a whole frame, and dividing by fps gives that
        // frame's time after start.
        const auto c = engine.coordinate(tracks, start + std::floor(i) / fps);
        // A centre equal to the previous sample, such as one from a paused track, is stored once.
        // A missing coordinate adds nothing, but it still resets previous, so the next real centre
        // is always added.
        if (c && c != previous)
            centres.append(*c);
        previous = c;
    }
    return centres;
}

} // namespace

ExportMapWarmUp::ExportMapWarmUp(const ExportTask &task, TileCache &cache, QPointer<OSMWebMapExportRenderer> &mapWeb,
                                 IsCancelled isCancelled)
    : m_task(task), m_cache(cache), m_mapWeb(mapWeb), m_isCancelled(std::move(isCancelled)),
      m_renderer(task.mapReferenceSize, task.mapShape, task.mapProvider, task.mapboxToken, task.zoomLevel,
                 task.mapLanguage, task.mapSize, task.cornerRadius, cache),
      m_pages(mapWeb.data())
{
}

ExportMapWarmUp::~ExportMapWarmUp()
{
    // Set before the joins so that the threads' abandoned() checks can stop their work early
    // instead of running to the end.
    m_abandon = true;
    if (m_pagesThread.joinable())
        m_pagesThread.join();
    if (m_probe.joinable())
        m_probe.join();
}

void ExportMapWarmUp::start(const TimelineEngine &engine, double start, double fps, long long frames,
                            const Progress &progress)
{
    if (!m_task.mapEnabled)
        return;
    // Computed even when there is no web renderer, because preloadRasterTiles() needs these
    // centres for the raster fallback.
    m_frameCentres = mapCentres(engine, m_task.tracks, start, fps, frames);
    if (!m_mapWeb)
        return;
    // How much of the pages' wait is left tells a slow start from a slow service in the log.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_mapWeb->loadDeadline()
                                                                            - std::chrono::steady_clock::now());
    qInfo().noquote().nospace() << "[VideoExporter] OSM web map warmup start, " << left.count()
                                << " ms before the pages' deadline";
    QList<TrackPoint> centres;
    for (const trackinterpolation::LatLng &c : m_frameCentres) {
        TrackPoint p;
        p.lat = c.lat;
        p.lng = c.lng;
        centres.append(p);
    }
    // centres and progress are copied into the thread. m_webPrepared is written here and is read
    // by finish() only after join(), which orders the two.
    m_pagesThread = std::thread([this, centres, progress] {
        const MapTrackData data = MapTrackData::build(m_task.tracks);
        // The warm-up fills only the first 5 percent of the progress; the ffmpeg progress reader
        // maps its own progress onto the rest, 0.05 to 1.
        const auto warmUpProgress = [progress](double p) { progress(p * 0.05); };
        const bool turns = m_task.orientation == MapOrientation::follow;
        m_webPrepared = m_pages.prepareForFrames(data.points, data.breaks, m_task.zoomLevel,
                                                 OSMWebMapExportRenderer::defaultReadyTimeout, warmUpProgress,
                                                 [this] { return abandoned(); }, centres, turns,
                                                 WebMapCapturePool::pageCount(turns, QThread::idealThreadCount()));
    });
    // It waits no longer than the page: both are decided by the same moment.
    if (!m_frameCentres.isEmpty())
        m_probe = std::thread([this, first = m_frameCentres.first(), by = m_mapWeb->loadDeadline()] {
            m_renderer.probe(first, [this] { return abandoned(); }, by);
        });
}

void ExportMapWarmUp::probePathTiles(const TimelineEngine::EffectiveTrackPoints &effective,
                                     std::chrono::steady_clock::time_point by)
{
    // Only one probe runs at a time: if start() already launched one, the path tiles are not
    // probed.
    if (m_probe.joinable())
        return;
    m_probe = std::thread([this, effective, by] {
        const GPSPathWidgetExportConfig &config = m_task.gpsPathWidget;
        const auto projection = GPSPathProjection::make(effective.points, effective.breaks, config.padding,
                                                        config.pixelSize);
        GPSPathRenderer::probeTileService(projection, m_task.mapProvider, m_task.mapboxToken, m_task.mapLanguage,
                                          m_cache, [this] { return abandoned(); }, by);
    });
}

void ExportMapWarmUp::finish()
{
    if (m_pagesThread.joinable()) {
        m_pagesThread.join();
        if (m_webPrepared) {
            qInfo().noquote().nospace() << "[VideoExporter] OSM web map warmup done, cancelled="
                                        << (m_isCancelled() ? "true" : "false");
        } else {
            m_mapWeb.clear();  // already shut down by the failed preparation
            qInfo().noquote() << "[VideoExporter] OSM web renderer unavailable, falling back to raster tiles";
        }
    }
    preloadRasterTiles();
}

void ExportMapWarmUp::preloadRasterTiles()
{
    if (!m_task.mapEnabled) {
        qInfo().noquote() << "[VideoExporter] Map widget disabled, skipping tile preload";
        return;
    }
    // Raster tiles are preloaded only when the web renderer is gone, for example after it failed
    // in finish(), and the export is not cancelled.
    if (m_mapWeb || m_isCancelled())
        return;
    qInfo().noquote() << "[VideoExporter] preload tiles start," << m_task.tracks.size() << "tracks";
    m_renderer.preloadAround(m_frameCentres, m_isCancelled);
    qInfo().noquote().nospace() << "[VideoExporter] preload done, cancelled=" << (m_isCancelled() ? "true" : "false");
}

} // namespace routereel
