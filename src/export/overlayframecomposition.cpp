/*
 * Turns timeline playback state into per-frame parameters, renders the text strings those frames
 * need into an image cache, and composes each frame into a caller-owned ARGB32 premultiplied
 * buffer. computeFrameParams fills a FrameParams per frame index; prepareTextImages must then
 * render that batch's strings, because draw only finds texts by the key prefix plus text and skips
 * any that are missing. A Slot is cleared whole once by initialise; each draw afterwards clears
 * only the rectangles the previous draw on that slot touched, paints the widgets and records its
 * own touched region. Outside overlay mode the touched pixels are converted to straight alpha
 * afterwards; reach, fed with widestTextImages, bounds every pixel any frame can touch.
 */
#include "overlayframecomposition.h"

#include "maps/gpspathrenderer.h"
#include "maps/tilemaprenderer.h"
#include "timeline/timelineengine.h"
#include "widgets/canvasgeometry.h"
#include "widgets/heartrategraphrenderer.h"
#include "widgets/speedunit.h"
#include "widgets/textwidgetrenderer.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cmath>
#include <cstring>

namespace routereel {

namespace {

// Linear search by id. The pointer refers into `tracks`, so it is only valid while that list is
// alive and unchanged; nullptr when no track has the id.
const GPXTrack *findTrack(const QList<GPXTrack> &tracks, const QUuid &id)
{
    for (const GPXTrack &track : tracks) {
        if (track.id == id)
            return &track;
    }
    return nullptr;
}

// 1/a as a float, 0 for a = 0: (c * 255 + a / 2) * (1/a), plus a little less than
// 1/255, floors to exactly (c * 255 + a / 2) / a, since that quotient stays
// below 256 and its float error below 1e-4.
const std::array<float, 256> &reciprocals()
{
    // Built once on first use; index 0 is left at 0, so a fully clear pixel would divide to 0
    // rather than infinity.
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int a = 1; a < 256; ++a)
            t[a] = 1.0f / float(a);
        return t;
    }();
    return table;
}

} // namespace

// Wall-clock text in the local time zone for a time in seconds. The floor truncates to the
// millisecond before formatting, so 12.9995 s gives 12999 ms and the seconds field still shows 12.
QString timeOfDayText(Instant time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(time * 1000)), Qt::LocalTime)
        .toString(QStringLiteral("HH:mm:ss"));
}

// Resolves the frame's time, then everything a frame draws from it. Without track data or an
// engine only the index is set and every text stays empty.
FrameParams computeFrameParams(int index, const FrameParamsContext &context)
{
    FrameParams params;
    params.index = index;
    if (!context.needsTrackData || !context.engine)
        return params;

    // Frame time in seconds: frame 90 at 30 fps with startTime 100 gives 103.
    const double t = context.startTime + index / context.frameRate;
    const PlayheadValues values = playheadValues(*context.engine, context.tracks, t);
    if (values.heading) {
        params.dotLat = values.heading->lat;
        params.dotLng = values.heading->lng;
    }
    // The map is always centred on the dot; the bearing rotates the map only when orientation is
    // follow.
    params.bearing = values.mapRotation(context.orientation == MapOrientation::follow);
    params.mapCenterLat = params.dotLat;
    params.mapCenterLng = params.dotLng;
    if (values.position) {
        // The whole track is copied for the renderers; if no track has the id the points stay
        // empty while trackIndex is still set.
        if (const GPXTrack *track = findTrack(context.tracks, values.position->trackID))
            params.trackPoints = track->trackPoints;
        params.trackIndex = values.position->index;
    }
    params.flattenedIndex = values.flattenedIndex;
    // Both renderers need points as well as a dot; draw checks this before rendering a live map.
    params.hasPosition = values.heading.has_value() && !params.trackPoints.isEmpty();

    // Without a playhead time no text is produced, even for enabled widgets.
    if (!values.time)
        return params;
    const TextWidgetConfigs &texts = context.texts;
    if (texts.time.enabled)
        params.timeStr = timeOfDayText(*values.time);
    if (texts.speed.enabled)
        params.speedStr = formatSpeed(texts.speed.effectiveSpeedUnit(), values.speed);
    if (texts.heartRate.enabled) {
        // The heart rate text holds the bpm line and, when a range is known, a second line after
        // '\n'; prepareTextImages splits it there again.
        if (auto bpm = HeartRateMinMax::bpmText(values.heartRate, texts.heartRate.showsHeartIcon())) {
            if (auto range = HeartRateMinMax::rangeText(context.heartRateMinMax))
                *bpm += QLatin1Char('\n') + *range;
            params.hrStr = *bpm;
        }
    }
    return params;
}

// Renders every text of the batch that the cache lacks, keyed as "t_", "s_" or "h_" followed by
// the text itself.
std::optional<ExportError> prepareTextImages(TextImageCache &cache, const QList<FrameParams> &batch,
                                             const TextWidgetConfigs &texts, double textScale,
                                             const std::function<bool()> &isCancelled)
{
    // The cache is bounded by emptying it wholesale once it reaches 1025 entries; doing this
    // before collecting keys means this batch's texts are all rendered again.
    if (cache.size() >= 1025)
        cache.clear();
    QList<QString> needed;
    QSet<QString> seen;
    // Each distinct key is listed once, even if many frames of the batch show the same text.
    const auto want = [&](const char *prefix, const std::optional<QString> &text) {
        if (!text)
            return;
        const QString key = QLatin1String(prefix) + *text;
        if (!cache.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            needed.append(key);
        }
    };
    for (const FrameParams &params : batch) {
        want("t_", params.timeStr);
        want("s_", params.speedStr);
        want("h_", params.hrStr);
    }
    // A non-positive scale falls back to 1 so the font size division below stays finite.
    const double s = textScale > 0 ? textScale : 1;
    for (const QString &key : needed) {
        // Checked before each render: on cancel the images rendered so far stay cached and the
        // error is returned.
        if (isCancelled && isCancelled())
            return ExportError::cancelled();
        const QString prefix = key.left(2);
        QString text = key.mid(2);
        std::optional<QString> second;
        const TextWidgetExportConfig *config = nullptr;
        if (prefix == QLatin1String("t_")) {
            config = &texts.time;
        } else if (prefix == QLatin1String("s_")) {
            config = &texts.speed;
        } else if (prefix == QLatin1String("h_")) {
            config = &texts.heartRate;
            // Only heart rate texts carry a second line; everything after the first '\n' becomes
            // it.
            const qsizetype newline = text.indexOf(QLatin1Char('\n'));
            if (newline >= 0) {
                second = text.mid(newline + 1);
                text.truncate(newline);
            }
        }
        if (!config)
            continue;
        // The font size is passed divided by the scale, along with the scale itself. A null image
        // is not cached, so the key is tried again with the next batch.
        const QImage image = TextWidgetRenderer::render(text, config->textColor, second, config->fontSize / s, s);
        if (!image.isNull())
            cache.insert(key, image);
    }
    return std::nullopt;
}

// Finds, per enabled widget, the longest text any track point can produce and renders it once, so
// reach can size that widget's box. Longest means most characters, not widest in pixels.
TextImageCache widestTextImages(const FrameParamsContext &context, double textScale)
{
    const TextWidgetConfigs &texts = context.texts;
    FrameParams widest;
    const auto keep = [](std::optional<QString> &longest, const QString &text) {
        if (!longest || text.size() > longest->size())
            longest = text;
    };
    for (const GPXTrack &track : context.tracks) {
        for (qsizetype i = 0; i < track.trackPoints.size(); ++i) {
            const TrackPoint &point = track.trackPoints.at(i);
            // "HH:mm:ss" once one time is valid.
            if (texts.time.enabled && (!widest.timeStr || widest.timeStr->size() < 8))
                keep(widest.timeStr, timeOfDayText(point.time));
            if (texts.speed.enabled) {
                // Every step counts, a segment's first too: more than any frame shows does no harm.
                double speed = 0;
                if (i > 0) {
                    const TrackPoint &previous = track.trackPoints.at(i - 1);
                    // A non-positive time step leaves the speed at 0 instead of dividing by zero
                    // or going negative.
                    const double dt = point.time - previous.time;
                    if (dt > 0)
                        speed = haversineDistance(previous, point) / dt;
                }
                keep(widest.speedStr, formatSpeed(texts.speed.effectiveSpeedUnit(), speed));
            }
            if (texts.heartRate.enabled) {
                if (auto bpm = HeartRateMinMax::bpmText(point.heartRate, texts.heartRate.showsHeartIcon())) {
                    if (auto range = HeartRateMinMax::rangeText(context.heartRateMinMax))
                        *bpm += QLatin1Char('\n') + *range;
                    keep(widest.hrStr, *bpm);
                }
            }
        }
    }
    TextImageCache rendered;
    // No cancel check and the result is ignored: a text that fails to render simply has no entry
    // below.
    prepareTextImages(rendered, {widest}, texts, textScale, {});
    TextImageCache byWidget;
    // Re-keys each image by its bare prefix ("t_", "s_", "h_"), the keys reach looks up.
    const auto move = [&](const char *prefix, const std::optional<QString> &text) {
        if (text && rendered.contains(QLatin1String(prefix) + *text))
            byWidget.insert(QLatin1String(prefix), rendered.value(QLatin1String(prefix) + *text));
    };
    move("t_", widest.timeStr);
    move("s_", widest.speedStr);
    move("h_", widest.hrStr);
    return byWidget;
}

// Converts the pixels of `rect` (inclusive QRect bounds) from premultiplied to straight alpha in
// place, with alpha in the top byte of each 32-bit pixel.
void unpremultiplyRows(unsigned char *data, int bytesPerLine, const QRect &rect)
{
    // straight = min(255, (c * 255 + a / 2) / a) for each component c, four pixels at a time.
    const float *inverse = reciprocals().data();
#if defined(__SSE2__)
    // Constants for the four 32-bit lanes: the low byte mask, the alpha mask, the rounding nudge
    // and the 255 ceiling.
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    const __m128i zero = _mm_setzero_si128();
    const __m128 nudge = _mm_set1_ps(0.001f);
    const __m128 most = _mm_set1_ps(255.0f);
    const auto four = [&](unsigned char *at) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i alphaBits = _mm_and_si128(p, opaque);
        // Wholly clear or wholly opaque pixels stay as they are.
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(alphaBits, zero), _mm_cmpeq_epi32(alphaBits, opaque));
        // When all four lanes are clear or opaque the pixels are left untouched and nothing is
        // stored.
        if (_mm_movemask_epi8(keep) == 0xffff)
            return;
        alignas(16) quint32 a[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(a), _mm_srli_epi32(p, 24));
        // Alpha is taken lane by lane so each lane gets its reciprocal from the table.
        const __m128 inv = _mm_setr_ps(inverse[a[0]], inverse[a[1]], inverse[a[2]], inverse[a[3]]);
        // Shifting by 25 gives a / 2 directly, the rounding term of the division.
        const __m128i half = _mm_srli_epi32(p, 25);
        const auto straight = [&](int shift) {
            const __m128i c = _mm_and_si128(_mm_srli_epi32(p, shift), byte);
            // c * 255 = (c << 8) - c
            const __m128i n = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(c, 8), c), half);
            // Example: c = 100, a = 200 gives n = 25500 + 100 = 25600, and 25600 / 200 = 128; the
            // minimum clamps a component that exceeds its alpha to 255.
            const __m128 q = _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), inv), nudge), most);
            return _mm_slli_epi32(_mm_cvttps_epi32(q), shift);
        };
        const __m128i out = _mm_or_si128(_mm_or_si128(alphaBits, straight(16)), _mm_or_si128(straight(8), straight(0)));
        // Kept lanes take the original pixel, the others the converted one.
        const __m128i result = _mm_or_si128(_mm_and_si128(keep, p), _mm_andnot_si128(keep, out));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), result);
    };
#else
    // Scalar version of the same arithmetic, one pixel at a time; memcpy avoids unaligned 32-bit
    // access.
    const auto four = [inverse](unsigned char *at) {
        for (int k = 0; k < 4; ++k) {
            quint32 p;
            std::memcpy(&p, at + 4 * k, 4);
            const quint32 a = p >> 24;
            if (a == 0 || a == 255)
                continue;
            const auto straight = [&](int shift) {
                const quint32 n = ((p >> shift) & 0xff) * 255 + a / 2;
                return quint32(std::min(255.0f, float(n) * inverse[a] + 0.001f)) << shift;
            };
            p = (a << 24) | straight(16) | straight(8) | straight(0);
            std::memcpy(at + 4 * k, &p, 4);
        }
    };
#endif
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        unsigned char *row = data + qsizetype(y) * bytesPerLine;
        int x = rect.left();
        // Whole groups of four pixels only; the condition compares against the first column past
        // the rectangle.
        for (; x + 4 <= rect.right() + 1; x += 4)
            four(row + x * 4);
        if (x <= rect.right()) {
            // The last pixels through a copy, so nothing past the rectangle is read or written.
            alignas(16) unsigned char tail[16] = {};
            const std::size_t bytes = std::size_t(rect.right() + 1 - x) * 4;
            std::memcpy(tail, row + x * 4, bytes);
            four(tail);
            std::memcpy(row + x * 4, tail, bytes);
        }
    }
}

OverlayFrameComposer::OverlayFrameComposer(Setup setup) : m_setup(std::move(setup)) {}

// Clears `rect` to the frame's background: overlayBackground in overlay mode, fully transparent
// zeros otherwise. The buffer's stride is taken to be width * 4, and rect must lie inside the
// frame.
void OverlayFrameComposer::fillRect(unsigned char *data, const QRect &rect) const
{
    const int bytesPerLine = m_setup.width * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(data + qsizetype(y) * bytesPerLine) + rect.left();
        if (m_setup.overlayMode)
            std::fill_n(row, rect.width(), overlayBackground);
        else
            std::memset(row, 0, std::size_t(rect.width()) * 4);
    }
}

// Union of every pixel a draw could touch over the whole export, clipped to the frame; widestTexts
// must be keyed by bare prefix, as widestTextImages returns.
QRegion OverlayFrameComposer::reach(const TextImageCache &widestTexts) const
{
    QRegion region;
    // Images are stamped at rounded positions: a pixel more on every side.
    const auto add = [&](const QRectF &rect) { region += rect.toAlignedRect().adjusted(-1, -1, 1, 1); };
    const MapGroup &map = m_setup.map;
    if (map.enabled) {
        const QRectF rect(map.rect);
        add(rect);
        if (map.ring)
            add(QRectF(rect.x() + map.ring->offsetX, rect.y() + map.ring->offsetY, map.ring->width, map.ring->height));
        if (map.badge) {
            // Anywhere on its circle: a following map turns it round.
            const double r = rect.width() / 2 + map.borderWidth / 2 + map.badge->side / 2.0;
            add(QRectF(rect.center().x() - r, rect.center().y() - r, 2 * r, 2 * r));
        }
    }
    const auto addText = [&](const char *prefix, const TextWidgetExportConfig &config) {
        if (!config.enabled)
            return;
        const auto found = widestTexts.constFind(QLatin1String(prefix));
        if (found == widestTexts.constEnd())
            return;
        const QImage &image = *found;
        // The same clamped centre draw uses, so the reserved box sits where the widest text would
        // be drawn.
        const QPointF centre = clampedWidgetCenter(QPointF(config.x, config.y), QSizeF(m_setup.width, m_setup.height),
                                                   TextWidgetRenderer::boxSize(image) / 2);
        add(QRectF(centre.x() - image.width() / 2.0, centre.y() - image.height() / 2.0, image.width(),
                   image.height()));
    };
    addText("t_", m_setup.texts.time);
    addText("s_", m_setup.texts.speed);
    addText("h_", m_setup.texts.heartRate);
    const GPSPathGroup &gps = m_setup.gpsPath;
    if (gps.renderer) {
        const double p = gps.config.pixelSize;
        const QRectF rect(gps.config.centerX - p / 2, gps.config.centerY - p / 2, p, p);
        add(rect);
        if (gps.ring)
            add(QRectF(rect.x() + gps.ring->offsetX, rect.y() + gps.ring->offsetY, gps.ring->width, gps.ring->height));
        if (gps.badge) {
            const double n = gps.badge->side;
            // The badge sits centred on the path's top edge, half outside the border, as drawPath
            // places it.
            add(QRectF(rect.center().x() - n / 2, rect.center().y() - p / 2 - gps.borderWidth / 2 - n / 2, n, n));
        }
    }
    const GraphGroup &graph = m_setup.graph;
    if (graph.renderer) {
        const double pw = graph.config.pixelWidth;
        const double ph = graph.config.pixelHeight;
        const double m = graph.renderer->margin();
        // The graph image includes its renderer's margin on each side.
        add(QRectF(graph.config.centerX - pw / 2 - m, graph.config.centerY - ph / 2 - m, pw + 2 * m, ph + 2 * m));
    }
    return region & QRect(0, 0, m_setup.width, m_setup.height);
}

// Needed before a slot's first draw: draw only clears what the previous draw recorded, so the rest
// of the buffer must already be background.
void OverlayFrameComposer::initialise(Slot &slot) const
{
    fillRect(slot.data, QRect(0, 0, m_setup.width, m_setup.height));
    slot.dirty = QRegion();
}

// Composes one frame into slot.data. The slot must hold the previous draw's result, because only
// slot.dirty is cleared rather than the whole frame.
void OverlayFrameComposer::draw(Slot &slot, const FrameParams &params, const std::optional<QImage> &preparedMap,
                                bool usePreparedMaps, const TextImageCache &texts) const
{
    const QRect frameRect(0, 0, m_setup.width, m_setup.height);
    for (const QRect &r : slot.dirty)
        fillRect(slot.data, r);
    QRegion dirty;

    // Paints straight into the slot's memory through a QImage that wraps it; the stride again is
    // width * 4.
    QImage target(slot.data, m_setup.width, m_setup.height, m_setup.width * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Images are stamped at whole pixels: sharp, and Qt's fast unscaled path.
    const auto stamp = [&](const QPointF &topLeft, const QImage &image) {
        // Rounding to a whole point is why reach widens every rectangle by a pixel.
        const QPoint at = topLeft.toPoint();
        painter.drawImage(at, image);
        dirty += QRect(at, image.size());
    };

    const MapGroup &map = m_setup.map;
    if (map.enabled) {
        QImage image;
        // Prepared maps come from the caller and may be missing for this frame; otherwise the map
        // is rendered live only when there are points and a position.
        if (usePreparedMaps) {
            if (preparedMap)
                image = *preparedMap;
        } else if (map.renderer && !params.trackPoints.isEmpty() && params.hasPosition) {
            image = map.renderer->renderFrame(params.trackPoints, params.trackIndex, params.mapCenterLat,
                                              params.mapCenterLng, params.dotLat, params.dotLng, params.bearing);
        }
        if (!image.isNull()) {
            painter.save();
            if (map.opacity < 1)
                painter.setOpacity(map.opacity);
            const QRectF rect(map.rect);
            // Only a prepared image is clipped to the map's circle or rounded outline here.
            if (usePreparedMaps) {
                QPainterPath outline;
                if (map.shape == MapShape::circle)
                    outline.addEllipse(rect);
                else
                    outline.addRoundedRect(rect, map.cornerRadius, map.cornerRadius);
                painter.setClipPath(outline);
            }
            stamp(map.rect.topLeft(), image);
            // Clipping is dropped before the ring and badge so they can extend past the map's
            // outline.
            painter.setClipping(false);
            if (map.ring) {
                const QRectF ringRect(rect.x() + map.ring->offsetX, rect.y() + map.ring->offsetY, map.ring->width,
                                      map.ring->height);
                stamp(ringRect.topLeft(), map.ring->image);
            }
            if (map.badge) {
                // With a following map the badge turns with the map: at bearing 0 it sits on top
                // (sin 0 = 0, -cos 0 = -1), at bearing 90 the angle is -90 degrees and it moves to
                // the left edge.
                const double degrees = map.orientation == MapOrientation::follow ? -params.bearing : 0;
                const double a = degrees * M_PI / 180;
                const double r = rect.width() / 2 + map.borderWidth / 2;
                const QPointF centre(rect.center().x() + r * std::sin(a), rect.center().y() - r * std::cos(a));
                const double n = map.badge->side;
                const QRectF badgeRect(centre.x() - n / 2, centre.y() - n / 2, n, n);
                stamp(badgeRect.topLeft(), map.badge->image);
            }
            painter.restore();
        }
    }

    const auto drawText = [&](const char *prefix, const std::optional<QString> &text,
                              const TextWidgetExportConfig &config) {
        if (!text)
            return;
        // A text without a rendered image is skipped silently, so prepareTextImages must have run
        // for this frame's batch.
        const auto found = texts.constFind(QLatin1String(prefix) + *text);
        if (found == texts.constEnd())
            return;
        const QImage &image = *found;
        // The box stays whole inside the frame; its shadow may fall outside.
        const QPointF centre = clampedWidgetCenter(QPointF(config.x, config.y), QSizeF(m_setup.width, m_setup.height),
                                                   TextWidgetRenderer::boxSize(image) / 2);
        const QRectF rect(centre.x() - image.width() / 2.0, centre.y() - image.height() / 2.0, image.width(),
                          image.height());
        painter.save();
        if (config.opacity < 1)
            painter.setOpacity(config.opacity);
        stamp(rect.topLeft(), image);
        painter.restore();
    };
    const auto drawPath = [&] {
        const GPSPathGroup &gps = m_setup.gpsPath;
        if (gps.renderer) {
            // The GPS path is rendered every frame from the setup's points and the current dot.
            const QImage image = gps.renderer->renderFrame(gps.points, params.dotLat, params.dotLng);
            if (!image.isNull()) {
                const double p = gps.config.pixelSize;
                const QRectF rect(gps.config.centerX - p / 2, gps.config.centerY - p / 2, p, p);
                painter.save();
                if (gps.config.opacity < 1)
                    painter.setOpacity(gps.config.opacity);
                stamp(rect.topLeft(), image);
                if (gps.ring) {
                    const QRectF ringRect(rect.x() + gps.ring->offsetX, rect.y() + gps.ring->offsetY, gps.ring->width,
                                          gps.ring->height);
                    stamp(ringRect.topLeft(), gps.ring->image);
                }
                if (gps.badge) {
                    // The path is always drawn north up: the badge stays on top.
                    const double n = gps.badge->side;
                    const QPointF centre(rect.center().x(), rect.center().y() - p / 2 - gps.borderWidth / 2);
                    const QRectF badgeRect(centre.x() - n / 2, centre.y() - n / 2, n, n);
                    stamp(badgeRect.topLeft(), gps.badge->image);
                }
                painter.restore();
            }
        }
    };
    const auto drawGraph = [&] {
        const GraphGroup &graph = m_setup.graph;
        if (graph.renderer) {
            std::optional<double> time;
            std::optional<int> heartRate;
            // An index outside the points passes no time or heart rate to the graph renderer.
            if (params.trackIndex >= 0 && params.trackIndex < params.trackPoints.size()) {
                const TrackPoint &point = params.trackPoints.at(params.trackIndex);
                time = point.time;
                heartRate = point.heartRate;
            }
            const QImage image = graph.renderer->renderFrame(time, heartRate);
            if (!image.isNull()) {
                const double pw = graph.config.pixelWidth;
                const double ph = graph.config.pixelHeight;
                const double m = graph.renderer->margin();
                const QRectF rect(graph.config.centerX - pw / 2 - m, graph.config.centerY - ph / 2 - m, pw + 2 * m,
                                  ph + 2 * m);
                painter.save();
                if (graph.config.opacity < 1)
                    painter.setOpacity(graph.config.opacity);
                stamp(rect.topLeft(), image);
                painter.restore();
            }
        }
    };
    // The preview's order, bottom to top: what overlaps there overlaps alike here.
    drawPath();
    drawText("s_", params.speedStr, m_setup.texts.speed);
    drawGraph();
    drawText("h_", params.hrStr, m_setup.texts.heartRate);
    drawText("t_", params.timeStr, m_setup.texts.time);
    painter.end();

    // Clipped to the frame so the straight-alpha pass never walks rows or columns outside the
    // buffer.
    dirty &= frameRect;
    // Overlay mode leaves the buffer premultiplied; otherwise only the touched pixels are
    // converted, the rest being transparent zeros that need no conversion.
    if (!m_setup.overlayMode) {
        for (const QRect &r : dirty)
            unpremultiplyRows(slot.data, m_setup.width * 4, r);
    }
    // Recorded so the next draw on this slot clears exactly these rectangles.
    slot.dirty = dirty;
}

} // namespace routereel
