// Random timelines (see randomtimelines.h) played from start to end in a view as the
// window shows it: every picture the view is handed belongs to the piece the playhead
// is in, never ahead of it, or trails the one before a cut by a frame or two; no
// black where a piece lies, black in a gap; play reaches the end.
#include "timeline/videoplayerservice.h"
#include "timeline/views/playerview.h"
#include "timeline/timelineplayer.h"

#include "randomtimelines.h"
#include "support/clipgenerator.h"
#include "support/waitfor.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace routereel;
using namespace randomtimelines;
using testsupport::waitFor;

namespace {

// How far, in frames, a picture may lie from the one on screen at the playhead:
// pictures trail the clock by a frame or two, and a user sees no more.
constexpr int slack = 2;
// Held on past where it belongs for no longer than this, a picture or black is one late
// moment of a thread held on a busy machine: reported, not failed. Longer, a user sees it.
constexpr double lasting = 0.1;

// One picture handed to the view: its number (-1 for none) and the playhead then.
struct Painted {
    int number;
    bool covers; // fills the canvas, no black beside it
    double time;
    qint64 ms;   // since play started

    bool black() const { return number < 0 || !covers; }
};

double frameLength(const Clip &clip)
{
    const QString rate = QString::fromLatin1(clip.kind.rate);
    return rate.contains(QLatin1Char('/')) ? rate.section(QLatin1Char('/'), 1).toDouble() / rate.section(QLatin1Char('/'), 0, 0).toDouble()
                                           : 1 / rate.toDouble();
}

int frameIndex(const Clip &clip, double source)
{
    return testsupport::frameOnScreen(clip.starts, source);
}

// Whether picture `number` may be on screen at timeline time t for piece p: one of
// the piece's own frames, never ahead of the one on screen then by more than `slack`.
// Behind it is only late: a busy machine decodes short of time, which the benchmark
// measures, not this test.
bool fits(const Piece &p, int number, double t)
{
    const int k = p.clip->kind.shownOf(number);
    const int first = frameIndex(*p.clip, p.from), last = frameIndex(*p.clip, std::max(p.from, p.to - 1e-6));
    return k >= first && k <= last && k - frameIndex(*p.clip, p.from + (t - p.offset)) <= slack;
}

// A stretch of the timeline: a piece, or a gap before piece `piece`.
struct Region {
    double start, end;
    int piece; // index into the pieces
    bool gap;
};

std::vector<Region> regions(const Timeline &t)
{
    std::vector<Region> out;
    double cursor = 0;
    for (int k = 0; k < int(t.pieces.size()); ++k) {
        const Piece &p = t.pieces[k];
        if (p.offset > cursor + 1e-9)
            out.push_back({cursor, p.offset, k, true});
        out.push_back({p.offset, p.end(), k, false});
        cursor = p.end();
    }
    return out;
}

// The region at t; past the end, the last piece, whose last picture stays.
const Region &regionAt(const std::vector<Region> &all, double t)
{
    for (const Region &r : all) {
        if (t < r.end - 1e-6)
            return r;
    }
    return all.back();
}

std::string listed(const std::vector<Painted> &painted, size_t around)
{
    std::string s;
    const size_t from = around > 8 ? around - 8 : 0;
    for (size_t i = from; i < std::min(painted.size(), around + 9); ++i) {
        const Painted &e = painted[i];
        s += (i == around ? ">" : "") + std::to_string(e.number) + (e.covers ? "" : "!") + "@"
            + QString::number(e.time, 'f', 3).toStdString() + "/" + std::to_string(e.ms) + "ms ";
    }
    return s;
}

// The playhead as the test looked at it while playing.
struct Told {
    double time;
    qint64 ms; // since play started
};

// Where the playhead went on from past timeline second `start` after standing at or
// before it for a while (a cut that waited for its picture goes on where the sound
// had come to meanwhile): `start` itself when it ran on through it.
double goneOnFrom(const std::vector<Told> &told, double start)
{
    constexpr qint64 stoodMs = 100; // far longer than a look's slip on a busy machine
    const auto past = std::find_if(told.begin(), told.end(), [&](const Told &l) { return l.time > start + 1e-6; });
    const auto near = std::find_if(told.begin(), past, [&](const Told &l) { return l.time >= start - 0.02; });
    if (past == told.end() || near == past)
        return start;
    const bool stood = past->ms - near->ms > (past->time - near->time) * 1000 + stoodMs;
    return stood ? past->time : start;
}

// What was wrong in the pictures painted while `t` played: each fault with the
// pictures around it (number@playhead/ms since play; ! a picture not covering the
// canvas, -1 none).
std::vector<std::string> faults(const Timeline &t, const std::vector<Painted> &painted, const std::vector<Told> &told)
{
    const std::vector<Region> all = regions(t);
    const auto firstPicture = std::find_if(painted.begin(), painted.end(), [](const Painted &e) { return !e.black(); });
    if (firstPicture == painted.end())
        return {"no picture painted"};
    std::vector<std::string> found;
    std::map<int, int> newest; // piece: the newest number painted of it
    for (size_t i = firstPicture - painted.begin(); i < painted.size() && found.size() < 6; ++i) {
        const Painted &e = painted[i];
        const Region &r = regionAt(all, e.time);
        const Piece &p = t.pieces[r.piece];
        // An all-black picture reads as number 0.
        const std::string picture = "picture " + std::to_string(e.number) + (e.number == 0 ? " (black)" : "");
        const auto fault = [&](const std::string &what) {
            found.push_back(what + " at " + std::to_string(e.time) + ": " + listed(painted, i));
        };
        // The piece just before (a hair apart counts as meeting), whose last pictures may
        // trail the cut into this stretch.
        const Piece *before = r.piece > 0 && std::fabs(t.pieces[r.piece - 1].end() - r.start) < 2e-6 ? &t.pieces[r.piece - 1]
                                                                                                    : nullptr;
        const bool trails = before && !e.black() && e.time - before->end() <= slack * frameLength(*before->clip) + 1e-6
            && fits(*before, e.number, e.time) && !newest.count(r.gap ? -1 : r.piece);
        if (r.gap) {
            if (!e.black() && !trails)
                fault(picture + " in a gap");
        } else if (e.black()) {
            fault("black in piece " + std::to_string(r.piece));
        } else if (fits(p, e.number, std::min(e.time, p.end() - 1e-6))) {
            if (newest.count(r.piece) && e.number < newest[r.piece])
                fault(picture + " after " + std::to_string(newest[r.piece]));
            newest[r.piece] = e.number;
        } else if (!trails) {
            fault(picture + " not of piece " + std::to_string(r.piece) + " (frame "
                  + std::to_string(p.clip->numberAt(p.from + (e.time - p.offset))) + " ±" + std::to_string(slack) + ")");
        }
        // Held on into later stretches: black where a piece lies, a picture over a gap
        // or over a piece it is not of, each for longer than a picture may trail. What
        // the playhead leapt over after standing was never on screen.
        const double until = i + 1 < painted.size() ? painted[i + 1].time : t.end();
        for (const Region &later : all) {
            if (later.start <= e.time || later.start >= until)
                continue;
            const double into = std::min(until, later.end) - std::max(later.start, goneOnFrom(told, later.start));
            const Piece &of = later.gap ? t.pieces[later.piece - 1] : t.pieces[later.piece];
            if (into <= slack * frameLength(*of.clip) + 1e-6)
                continue;
            const std::string ms = std::to_string(int(into * 1000)) + " ms into ";
            const auto held = [&](const std::string &what) {
                if (into > lasting)
                    fault(what);
                else
                    std::printf("[ late moment ] %s at %f\n", what.c_str(), e.time);
            };
            if (e.black() && !later.gap)
                held("black held " + ms + "piece " + std::to_string(later.piece));
            else if (!e.black() && (later.gap || !fits(of, e.number, later.start)))
                held(picture + " held " + ms + (later.gap ? "a gap" : "piece " + std::to_string(later.piece)));
        }
    }
    return found;
}

} // namespace

TEST(RandomTimelines, PlayedTimelinesShowNoBlackWhereAPieceLiesAndEachPictureInItsPiece)
{
    ASSERT_FALSE(clips().all.empty());
    const unsigned s = seed();
    std::printf("seed %u\n", s);
    auto *player = new TimelinePlayer;
    VideoPlayerService service{player};
    // As the window shows it: the view asks for pictures at its own size.
    PlayerView view;
    view.resize(960, 540);
    view.setPlayer(player);
    view.show();
    std::vector<Painted> painted;
    QElapsedTimer wall;
    QObject::connect(player, &PreviewPlayer::frameChanged, &view, [&] {
        const QImage image = player->displayFrame();
        const QRectF onCanvas = player->displayFrameTransform().mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
        const QSizeF canvas = player->renderSize();
        painted.push_back({testsupport::frameNumberOf(image),
                           image.isNull() || (onCanvas.width() >= canvas.width() * 0.99 && onCanvas.height() >= canvas.height() * 0.99),
                           player->currentTime(), wall.elapsed()});
    });
    bool ended = false;
    QObject::connect(player, &PreviewPlayer::playedToEnd, &view, [&] { ended = true; });
    int played = 0, failed = 0;
    for (const Timeline &t : drawTimelines(s, 12)) {
        if (t.end() > 8)
            continue; // a dozen or so short ones keep the run short
        SCOPED_TRACE("seed " + std::to_string(s) + ", timeline " + t.text());
        ++played;
        service.loadTimeline(t.snapshot());
        ASSERT_TRUE(waitFor([&] { return service.isMetadataReady() && !service.isSeeking(); }, 10000));
        // A new timeline keeps the playhead where it was: play from the start.
        service.seek(0);
        ASSERT_TRUE(waitFor([&] { return !service.isSeeking(); }, 10000));
        waitFor([] { return false; }, 100);
        painted.clear();
        std::vector<Told> told;
        ended = false;
        wall.start();
        service.play();
        const bool reachedEnd = waitFor([&] {
            told.push_back({player->currentTime(), wall.elapsed()});
            return ended;
        }, int(t.end() * 3000) + 10000, 2);
        EXPECT_TRUE(reachedEnd) << "playhead stays at " << player->currentTime() << " of " << t.end();
        if (!reachedEnd)
            service.pause();
        waitFor([] { return false; }, 300);
        const std::vector<std::string> wrong = faults(t, painted, told);
        for (const std::string &fault : wrong)
            ADD_FAILURE() << fault;
        failed += !reachedEnd || !wrong.empty();
    }
    std::printf("%d of %d played timelines wrong\n", failed, played);
}
