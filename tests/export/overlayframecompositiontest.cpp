/*
 * Tests of overlay composition. computeFrameParams turns a frame number and a FrameParamsContext
 * (timeline engine, tracks, frame rate, text widgets) into one frame's texts and position.
 * prepareTextImages renders those texts into a TextImageCache keyed by a prefix and the text. An
 * OverlayFrameComposer built from a Setup first initialises a Slot over a raw four-bytes-per-pixel
 * buffer, then draws each frame's params, an optional prepared map image and the cached texts into
 * it. The tests check the unpremultiply arithmetic, where text, map and badge land, that a reused
 * slot is cleared, and that every drawn pixel stays inside the composer's reach.
 */
#include "exporttestutil.h"

#include "export/overlayframecomposition.h"
#include "maps/gpspathrenderer.h"
#include "maps/tilecache.h"
#include "maps/tilemaprenderer.h"
#include "timeline/timelineengine.h"
#include "widgets/speedunit.h"
#include "widgets/textwidgetrenderer.h"

#include <QTemporaryDir>

#include <random>
#include <vector>

using namespace routereel;
using namespace exporttest;

namespace {

// Owns a zero-filled buffer of w × h pixels at 4 bytes each and points the slot at it; memory is
// declared before slot, so the buffer exists when the constructor body takes its address.
struct Frame {
    Frame(int w, int h) : memory(std::size_t(w) * h * 4), width(w) { slot.data = memory.data(); }
    // Reads one whole pixel as a quint32; rows are width pixels long, so pixel (x, y) is at index
    // y × width + x.
    quint32 pixel(int x, int y) const
    {
        return reinterpret_cast<const quint32 *>(memory.data())[std::size_t(y) * width + x];
    }
    // True only when every byte is 0, i.e. nothing at all was drawn or all of it was cleared.
    bool allZero() const
    {
        return std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == 0; });
    }
    std::vector<unsigned char> memory;
    int width;
    OverlayFrameComposer::Slot slot;
};

// Params with only the time text set, so only a time widget has anything to draw.
FrameParams withTime(const QString &text)
{
    FrameParams params;
    params.timeStr = text;
    return params;
}

// A Setup with just the canvas size; every widget, the map and the GPS path keep their defaults.
OverlayFrameComposer::Setup canvas(int width, int height)
{
    OverlayFrameComposer::Setup setup;
    setup.width = width;
    setup.height = height;
    return setup;
}

} // namespace

TEST(FrameParams, TextsAndPositionFollowTheTrack)
{
    GPXTrack track = makeTrack(10);
    // Point 5 opens a new polyline and point 7 has no heart rate; frames 24 and 34 below land on
    // them.
    track.trackPoints[5].startsSegment = true;
    track.trackPoints[7].heartRate.reset();
    TimelineEngine engine;
    engine.setSegments({wholeTrack(track, 3)});

    FrameParamsContext context;
    context.needsTrackData = true;
    context.engine = &engine;
    context.tracks = {makeTrack(4), track};
    context.startTime = 3;
    context.frameRate = 5;
    context.texts.time = textWidget(0, 0);
    context.texts.speed = textWidget(0, 0);
    context.texts.speed.speedUnit = SpeedUnit::ms;
    context.texts.heartRate = textWidget(0, 0);

    const FrameParams first = computeFrameParams(0, context);
    EXPECT_TRUE(first.hasPosition);
    EXPECT_EQ(first.trackIndex, 0);
    EXPECT_EQ(first.flattenedIndex, 5);  // after the 5 points of the first track
    EXPECT_EQ(first.trackPoints.size(), track.trackPoints.size());
    EXPECT_EQ(first.speedStr, QStringLiteral("0.0 m/s"));
    EXPECT_EQ(first.timeStr, timeOfDayText(track.trackPoints[0].time));
    EXPECT_EQ(first.hrStr, QStringLiteral("\u2665 100 bpm"));
    EXPECT_EQ(first.bearing, 0);
    EXPECT_EQ(first.mapCenterLat, first.dotLat);

    // At 5 frames a second frame 11 is 2.2 s in; by the same rule frame 24 is 4.8 s (point 5, a
    // segment start, so speed 0) and frame 34 is 6.8 s (point 7, no heart rate).
    const FrameParams moving = computeFrameParams(11, context);  // 2.2 s into the track
    ASSERT_EQ(moving.trackIndex, 3);  // the first point at or after that time
    // The expected speed is the distance between the points on either side of the frame's time,
    // shown in m/s.
    const double speed = haversineDistance(track.trackPoints[2], track.trackPoints[3]);
    EXPECT_EQ(moving.speedStr, formatSpeed(SpeedUnit::ms, speed));
    EXPECT_NE(moving.speedStr, QStringLiteral("0.0 m/s"));
    EXPECT_GT(moving.dotLat, track.trackPoints[2].lat);
    EXPECT_LT(moving.dotLat, track.trackPoints[3].lat);

    EXPECT_EQ(computeFrameParams(24, context).speedStr, QStringLiteral("0.0 m/s"));  // starts a new polyline
    EXPECT_FALSE(computeFrameParams(34, context).hrStr.has_value());                  // no heart rate there
    EXPECT_TRUE(computeFrameParams(29, context).hrStr.has_value());

    // Following the track turns the map by the heading, the heart-rate text loses its icon, and a
    // min/max pair adds a second line.
    context.orientation = MapOrientation::follow;
    context.texts.heartRate.hrShowIcon = false;
    context.heartRateMinMax = HeartRateMinMax{95, 178};
    const FrameParams follow = computeFrameParams(11, context);
    EXPECT_GT(follow.bearing, 0);
    EXPECT_LT(follow.bearing, 90);  // north-east
    EXPECT_EQ(follow.hrStr, QStringLiteral("103 bpm\n Min: 95 / Max: 178 "));

    // Without track data nothing is computed from the tracks, even with an engine and tracks
    // present.
    context.needsTrackData = false;
    const FrameParams none = computeFrameParams(11, context);
    EXPECT_TRUE(none.trackPoints.isEmpty());
    EXPECT_FALSE(none.timeStr || none.speedStr || none.hrStr);

    // No segment on the timeline: no position, nothing to show.
    context.needsTrackData = true;
    engine.setSegments({});
    const FrameParams lost = computeFrameParams(11, context);
    EXPECT_FALSE(lost.hasPosition);
    EXPECT_TRUE(lost.trackPoints.isEmpty());
    EXPECT_EQ(lost.dotLat, 0);
    EXPECT_FALSE(lost.timeStr || lost.speedStr || lost.hrStr);
}

TEST(TextImages, OneImagePerTextAndBoundedCache)
{
    // Three text widgets of size 20, rendered below at text scale 2.
    TextWidgetConfigs texts{textWidget(0, 0, 20), textWidget(0, 0, 20), textWidget(0, 0, 20)};
    TextImageCache cache;
    FrameParams hr;
    hr.hrStr = QStringLiteral("\u2665 120 bpm\n Min: 90 / Max: 150 ");
    // Three identical times and one heart-rate text: the time is rendered once, so two images, and
    // no error is returned.
    EXPECT_FALSE(prepareTextImages(cache, {withTime("10:00:01"), withTime("10:00:01"), withTime("10:00:01"), hr},
                                   texts, 2, {}));
    EXPECT_EQ(cache.size(), 2);
    ASSERT_TRUE(cache.contains(QStringLiteral("t_10:00:01")));
    const QImage oneLine = cache.value(QStringLiteral("t_10:00:01"));
    const QImage twoLines = cache.value(QStringLiteral("h_") + *hr.hrStr);
    EXPECT_GT(twoLines.height(), oneLine.height() * 5 / 4);
    // Rendered at the text scale: twice the size of the same text at scale 1.
    TextImageCache single;
    prepareTextImages(single, {withTime("10:00:01")}, {textWidget(0, 0, 10), {}, {}}, 1, {});
    EXPECT_NEAR(oneLine.height(), 2 * single.value(QStringLiteral("t_10:00:01")).height(), 2);

    // Fills the cache far past its bound; the next prepare empties it before rendering, leaving
    // only the new time.
    for (int i = 0; i < 1030; ++i)
        cache.insert(QString::number(i), oneLine);
    prepareTextImages(cache, {withTime("10:00:02")}, texts, 1, {});
    EXPECT_EQ(cache.size(), 1);

    // The callback answers false once, then true: "a" is rendered and cached, then the export
    // stops as cancelled and keeps what it made.
    int asked = 0;
    const auto error = prepareTextImages(cache, {withTime("a"), withTime("b"), withTime("c")}, texts, 1,
                                         [&] { return ++asked > 1; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExportError::Kind::cancelled);
    EXPECT_EQ(cache.size(), 2);  // "a" stays
}

TEST(OverlayComposer, UnpremultiplyGivesStraightAlpha)
{
    // Pixels are ARGB words; 0x80808080 has alpha 128 and components 128, so each becomes (128 ×
    // 255 + 64) / 128 = 255, and 0x40200000 gives red (32 × 255 + 32) / 64 = 128.
    quint32 pixels[4] = {0x80808080u, 0x00000000u, 0xFF102030u, 0x40200000u};
    // One row of 4 pixels, so the row stride is 16 bytes.
    unpremultiplyRows(reinterpret_cast<unsigned char *>(pixels), 16, QRect(0, 0, 4, 1));
    EXPECT_EQ(pixels[0], 0x80FFFFFFu);
    EXPECT_EQ(pixels[1], 0u);
    EXPECT_EQ(pixels[2], 0xFF102030u);
    EXPECT_EQ(pixels[3], 0x40800000u);

    // Runs of opaque and clear pixels with a partly clear one anywhere among them, in
    // rectangles of every alignment: each pixel as on its own, nothing outside touched.
    std::mt19937 random(7);
    const int width = 53;
    std::vector<quint32> image(std::size_t(width) * 9);
    for (int round = 0; round < 200; ++round) {
        for (quint32 &p : image) {
            const int kind = int(random() % 10);
            // Half the pixels are opaque, four in ten clear and one in ten partly clear, with an
            // alpha from 1 to 254.
            const quint32 a = kind < 5 ? 255 : kind < 9 ? 0 : 1 + random() % 254;
            // Now and then a component above its alpha, which no painter should leave.
            const auto c = [&] { return a == 0 ? 0u : quint32(random() % (random() % 50 ? a + 1 : 256)); };
            p = (a << 24) | (c() << 16) | (c() << 8) | c();
        }
        const int x0 = int(random() % width);
        const int y0 = int(random() % 9);
        // The rectangle starts anywhere and its width and height stay within the 53 × 9 image.
        const QRect rect(x0, y0, 1 + int(random() % (width - x0)), 1 + int(random() % (9 - y0)));
        std::vector<quint32> expected = image;
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < width; ++x) {
                quint32 &p = expected[std::size_t(y * width + x)];
                const quint32 a = p >> 24;
                // Pixels outside the rectangle, clear pixels and opaque pixels are left as they
                // are.
                if (!rect.contains(x, y) || a == 0 || a == 255)
                    continue;
                // Adding a/2 rounds to nearest, and the clamp at 255 covers components above their
                // alpha.
                const auto straight = [a](quint32 c) { return std::min(255u, (c * 255 + a / 2) / a); };
                p = (a << 24) | straight((p >> 16) & 0xff) << 16 | straight((p >> 8) & 0xff) << 8 | straight(p & 0xff);
            }
        }
        // The stride is 53 × 4 bytes, with no padding between rows.
        unpremultiplyRows(reinterpret_cast<unsigned char *>(image.data()), width * 4, rect);
        ASSERT_EQ(image, expected) << "round " << round;
    }

    // Every alpha with every component.
    std::vector<quint32> all;
    // Each alpha from 1 to 254 with each component up to it, green as a − c and blue as c / 2, so
    // no component exceeds alpha and no clamp is needed; that makes 32,639 pixels in one row.
    for (quint32 a = 1; a < 255; ++a) {
        for (quint32 c = 0; c <= a; ++c)
            all.push_back((a << 24) | (c << 16) | ((a - c) << 8) | (c / 2));
    }
    std::vector<quint32> straight = all;
    for (quint32 &p : straight) {
        const quint32 a = p >> 24;
        const auto s = [a](quint32 c) { return (c * 255 + a / 2) / a; };
        p = (a << 24) | s((p >> 16) & 0xff) << 16 | s((p >> 8) & 0xff) << 8 | s(p & 0xff);
    }
    unpremultiplyRows(reinterpret_cast<unsigned char *>(all.data()), int(all.size()) * 4, QRect(0, 0, int(all.size()), 1));
    EXPECT_EQ(all, straight);
}

TEST(OverlayComposer, TextLandsAtItsPlaceAndIsClearedFromTheReusedSlot)
{
    OverlayFrameComposer::Setup setup = canvas(320, 240);
    // The time widget is centred on (100, 60); the image is placed so its centre sits there.
    setup.texts.time = textWidget(100, 60, 20);
    TextWidgetConfigs half = setup.texts;
    half.time.opacity = 0.5;
    TextImageCache cache;
    prepareTextImages(cache, {withTime("12:34:56")}, setup.texts, 1, {});
    const QImage image = cache.value(QStringLiteral("t_12:34:56"));
    ASSERT_FALSE(image.isNull());

    const OverlayFrameComposer composer(setup);
    Frame frame(320, 240);
    composer.initialise(frame.slot);
    composer.draw(frame.slot, withTime("12:34:56"), std::nullopt, false, cache);
    // The image's rectangle centred on the widget's point; no drawn pixel may fall more than one
    // pixel outside it.
    const QRect box(100 - image.width() / 2, 60 - image.height() / 2, image.width(), image.height());
    int inside = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (frame.pixel(x, y) == 0)
                continue;
            ++inside;
            ASSERT_TRUE(box.adjusted(-1, -1, 1, 1).contains(x, y)) << x << "," << y;
        }
    }
    // At least half the box is covered, so the text really was drawn, not merely kept inside.
    EXPECT_GT(inside, box.width() * box.height() / 2);

    // Straight alpha: at half opacity the colour stays, the alpha halves.
    setup.texts = half;
    Frame faded(320, 240);
    OverlayFrameComposer(setup).initialise(faded.slot);
    // Separate composers for initialise and draw: what is drawn depends only on the Setup, not on
    // composer state.
    OverlayFrameComposer(setup).draw(faded.slot, withTime("12:34:56"), std::nullopt, false, cache);
    int compared = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const quint32 full = frame.pixel(x, y);
            // Only pixels fully opaque at full opacity are compared, where half opacity must give
            // alpha 128 with unchanged colour; premultiplied pixels would halve the colour
            // instead.
            if (qAlpha(full) != 255)
                continue;
            const quint32 weak = faded.pixel(x, y);
            EXPECT_NEAR(qAlpha(weak), 128, 1);
            EXPECT_NEAR(qRed(weak), qRed(full), 2);
            EXPECT_NEAR(qGreen(weak), qGreen(full), 2);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);

    // The next frame drawn into the same buffer shows nothing of this one.
    composer.draw(frame.slot, FrameParams{}, std::nullopt, false, cache);
    EXPECT_TRUE(frame.allZero());
}

TEST(OverlayComposer, TextBoxStaysWholeInsideTheFrame)
{
    // A wide two-line heart-rate box whose centre sits near or beyond each edge.
    OverlayFrameComposer::Setup setup = canvas(320, 240);
    FrameParams params;
    params.hrStr = QStringLiteral("\u2665 142 bpm\nMin: 100 / Max: 108");
    setup.texts.heartRate = textWidget(0, 0, 20);
    TextImageCache cache;
    prepareTextImages(cache, {params}, setup.texts, 1, {});
    const QImage image = cache.value(QStringLiteral("h_") + *params.hrStr);
    ASSERT_FALSE(image.isNull());
    // The box drawn around the text is wider than 100 px, so at these centres it would cross an
    // edge if not moved.
    const QSizeF box = TextWidgetRenderer::boxSize(image);
    ASSERT_GT(box.width(), 100);

    // Centres near the left edge, near the bottom-right corner, beyond the top-left corner, and in
    // the middle.
    for (const QPoint centre : {QPoint(20, 120), QPoint(300, 230), QPoint(-50, -40), QPoint(160, 120)}) {
        setup.texts.heartRate.x = centre.x();
        setup.texts.heartRate.y = centre.y();
        Frame frame(320, 240);
        const OverlayFrameComposer composer(setup);
        composer.initialise(frame.slot);
        composer.draw(frame.slot, params, std::nullopt, false, cache);
        // The box is at least half opaque; its shadow is fainter.
        QRect drawn;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                if (qAlpha(frame.pixel(x, y)) >= 120)
                    drawn |= QRect(x, y, 1, 1);
        // The box keeps its full size wherever its centre is, so it was moved inside rather than
        // cut at the edge.
        EXPECT_NEAR(drawn.width(), box.width(), 1.5) << centre.x() << "," << centre.y();
        EXPECT_NEAR(drawn.height(), box.height(), 1.5) << centre.x() << "," << centre.y();
        if (centre == QPoint(160, 120))
            EXPECT_NEAR(drawn.center().x(), 160, 1);
    }
}

TEST(OverlayComposer, OverlayFramesStayOpaqueOverDarkGreen)
{
    OverlayFrameComposer::Setup setup = canvas(200, 100);
    // In overlay mode every pixel is opaque dark green under the widgets, even the
    // half-transparent time.
    setup.overlayMode = true;
    setup.texts.time = textWidget(100, 50, 20);
    setup.texts.time.opacity = 0.5;
    TextImageCache cache;
    prepareTextImages(cache, {withTime("09:00:00")}, setup.texts, 1, {});
    const OverlayFrameComposer composer(setup);
    Frame frame(200, 100);
    composer.initialise(frame.slot);
    composer.draw(frame.slot, withTime("09:00:00"), std::nullopt, false, cache);
    // 0xFF006400 is alpha 255, red 0, green 100, blue 0.
    EXPECT_EQ(frame.pixel(0, 0), 0xFF006400u);  // opaque (0, 100, 0)
    bool drawn = false;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            ASSERT_EQ(qAlpha(frame.pixel(x, y)), 255);
            // At least one pixel must differ from the background, or the text would not have been
            // drawn.
            drawn = drawn || frame.pixel(x, y) != OverlayFrameComposer::overlayBackground;
        }
    }
    EXPECT_TRUE(drawn);
}

TEST(OverlayComposer, FrameWithoutPositionDrawsNoMap)
{
    QTemporaryDir dir;
    TileCache::Options options;
    options.root = dir.path();
    // The tile cache is rooted in an empty folder with its network stopped, so no tiles can be
    // fetched.
    TileCache cache(options);
    cache.stopNetwork();
    TileMapRenderer renderer(QSizeF(100, 100), MapShape::circle, MapProvider::openStreetMap, {}, 15, {},
                             QSizeF(100, 100), 0, cache);
    OverlayFrameComposer::Setup setup = canvas(320, 240);
    setup.map.enabled = true;
    setup.map.renderer = &renderer;
    setup.map.rect = QRect(0, 0, 100, 100);
    setup.map.ring = mapBorderRing(MapShape::circle, 100, 100, MapBorderStyle::gta, 1, 0);
    const OverlayFrameComposer composer(setup);
    Frame frame(320, 240);
    composer.initialise(frame.slot);
    // Default params have no position: neither the map nor its ring is drawn, and the buffer stays
    // all zero.
    composer.draw(frame.slot, FrameParams{}, std::nullopt, false, {});
    EXPECT_TRUE(frame.allZero());

    // With a position the same setup draws the map and its ring.
    const GPXTrack track = makeTrack(3);
    FrameParams here;
    here.trackPoints = track.trackPoints;
    here.trackIndex = 1;
    here.hasPosition = true;
    here.dotLat = here.mapCenterLat = track.trackPoints[1].lat;
    here.dotLng = here.mapCenterLng = track.trackPoints[1].lng;
    composer.draw(frame.slot, here, std::nullopt, false, {});
    // The centre of the map rectangle becomes opaque once a position is given.
    EXPECT_EQ(qAlpha(frame.pixel(50, 50)), 255);
}

TEST(OverlayComposer, NorthBadgeTurnsAroundAFollowingMap)
{
    OverlayFrameComposer::Setup setup = canvas(200, 200);
    setup.map.enabled = true;
    // The map spans (50, 50) to (150, 150), centred on (100, 100), with a 10 px border band around
    // it.
    setup.map.rect = QRect(50, 50, 100, 100);
    setup.map.borderWidth = 10;
    setup.map.badge = northBadgeImage(20, 1);
    ASSERT_TRUE(setup.map.badge);
    QImage blue(100, 100, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);

    struct Case {
        MapOrientation orientation;
        QPoint badgeCentre;  // 55 px from the map's centre: the middle of the border band
    };
    // North up puts the badge above the map; following a heading of 90° (east) turns north to the
    // left.
    for (const Case &c :
         {Case{MapOrientation::north, QPoint(100, 45)}, Case{MapOrientation::follow, QPoint(45, 100)}}) {
        setup.map.orientation = c.orientation;
        const OverlayFrameComposer composer(setup);
        Frame frame(200, 200);
        composer.initialise(frame.slot);
        FrameParams params;
        params.bearing = 90;  // heading east
        composer.draw(frame.slot, params, blue, true, {});
        // The black disc beside the letter.
        const quint32 disc = frame.pixel(c.badgeCentre.x() - 7, c.badgeCentre.y());
        EXPECT_EQ(qAlpha(disc), 255);
        EXPECT_LT(qRed(disc) + qGreen(disc) + qBlue(disc), 60);
        // The prepared map is clipped to the circle.
        EXPECT_EQ(frame.pixel(52, 52), 0u);
        EXPECT_EQ(frame.pixel(100, 100), 0xFF0000FFu);
    }
}

TEST(OverlayComposer, ReachHoldsEveryFrame)
{
    // What is sent to ffmpeg over source video is only the reach: every frame must draw inside it.
    GPXTrack track = makeTrack(12);
    track.trackPoints[9].lat += 0.05;  // one wild fix: the widest speed text, late in the track
    track.trackPoints[10].heartRate = 99;
    TimelineEngine engine;
    engine.setSegments({wholeTrack(track)});
    FrameParamsContext context;
    context.needsTrackData = true;
    context.engine = &engine;
    context.tracks = {track};
    context.frameRate = 2;
    context.orientation = MapOrientation::follow;
    context.texts.time = textWidget(10, 10, 20);  // pushed inside by the corner
    context.texts.speed = textWidget(300, 20, 24);
    context.texts.heartRate = textWidget(380, 280, 18);
    context.heartRateMinMax = HeartRateMinMax{90, 180};

    OverlayFrameComposer::Setup setup = canvas(400, 300);
    setup.texts = context.texts;
    setup.map.enabled = true;
    setup.map.orientation = MapOrientation::follow;
    setup.map.rect = QRect(40, 150, 100, 100);
    setup.map.borderWidth = 10;
    setup.map.badge = northBadgeImage(20, 1);
    ASSERT_TRUE(setup.map.badge);
    QImage map(100, 100, QImage::Format_ARGB32_Premultiplied);
    map.fill(Qt::blue);
    const OverlayFrameComposer composer(setup);
    // The reach is worked out once from the widest text images, before any frame is drawn.
    const QRegion reach = composer.reach(widestTextImages(context, 1));

    Frame frame(400, 300);
    composer.initialise(frame.slot);
    TextImageCache texts;
    QStringList speeds;
    // 25 frames at 2 frames a second span 12 s of the track.
    for (int i = 0; i < 25; ++i) {
        FrameParams params = computeFrameParams(i, context);
        params.bearing = i * 15.0;  // the badge goes round the map
        ASSERT_EQ(prepareTextImages(texts, {params}, setup.texts, 1, {}), std::nullopt);
        composer.draw(frame.slot, params, map, true, texts);
        // The slot's dirty region minus the reach must be empty: nothing is drawn outside the
        // reach.
        EXPECT_TRUE((frame.slot.dirty - reach).isEmpty()) << "frame " << i;
        speeds << params.speedStr.value_or(QString());
    }
    // At least one speed text has 12 or more characters, so the widest text was actually drawn in
    // one of the frames.
    EXPECT_TRUE(std::any_of(speeds.begin(), speeds.end(), [](const QString &s) { return s.size() >= 12; }))
        << speeds.join(QLatin1Char('|')).toStdString();
}

TEST(OverlayComposer, WidgetsOverlapAsInThePreview)
{
    // The time sits on the GPS path's disc: above it, as the preview draws it.
    const GPXTrack track = makeTrack(6);
    GPSPathRenderer path(MapProvider::openStreetMap, 160, 160, 0.75, 10);
    ASSERT_TRUE(path.renderBase(track.trackPoints, {0}));
    OverlayFrameComposer::Setup setup = canvas(320, 240);
    setup.texts.time = textWidget(160, 120, 20);
    TextImageCache cache;
    prepareTextImages(cache, {withTime("12:34:56")}, setup.texts, 1, {});
    const QImage text = cache.value(QStringLiteral("t_12:34:56"));
    ASSERT_FALSE(text.isNull());

    // The time drawn alone, then again with the GPS path's disc centred on the same point.
    Frame alone(320, 240);
    OverlayFrameComposer(setup).initialise(alone.slot);
    OverlayFrameComposer(setup).draw(alone.slot, withTime("12:34:56"), std::nullopt, false, cache);
    setup.gpsPath.renderer = &path;
    setup.gpsPath.config = {.enabled = true, .pixelSize = 160, .referenceSize = 160, .opacity = 0.75,
                            .centerX = 160, .centerY = 120};
    setup.gpsPath.points = track.trackPoints;
    Frame over(320, 240);
    OverlayFrameComposer(setup).initialise(over.slot);
    OverlayFrameComposer(setup).draw(over.slot, withTime("12:34:56"), std::nullopt, false, cache);

    int opaque = 0;
    int covered = 0;
    for (int y = 120 - text.height() / 2; y < 120 + text.height() / 2; ++y) {
        for (int x = 160 - text.width() / 2; x < 160 + text.width() / 2; ++x) {
            // Only pixels fully opaque in the lone text are compared: if the text is drawn after
            // the path they are unchanged.
            if (qAlpha(alone.pixel(x, y)) != 255)
                continue;
            ++opaque;
            covered += over.pixel(x, y) != alone.pixel(x, y);
        }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(covered, 0) << "of " << opaque << " pixels of the time, under the path";
}
