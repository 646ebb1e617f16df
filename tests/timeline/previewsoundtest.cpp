#include "timeline/previewclock.h"
#include "timeline/previewsound.h"
#include "timeline/sounddevice.h"

#include "support/clipgenerator.h"
#include "support/sinkmonitor.h"
#include "support/soundserver.h"
#include "support/waitfor.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

using namespace routereel;
using testsupport::SinkMonitor;
using testsupport::SoundServer;
using testsupport::waitFor;

// Starts, seeks while playing and stops tell no time without a server; with one,
// the time heard starts at the start, never steps back and is gone once stopped.
// A file that cannot be read is told, not played.
TEST(PreviewSound, TellsTheTimeHeardOnlyWhilePlayingOnADevice)
{
    QTemporaryDir dir;
    const QString clip = testsupport::makeClip(dir.path(), QStringLiteral("clip.mp4"), {.seconds = 3});
    ASSERT_FALSE(clip.isEmpty());
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "null sink" : "no server");
        SoundServer server;
        if (device) {
            ASSERT_TRUE(server.start()) << "the test command installs pulseaudio";
        }
        PreviewSound sound;
        if (device) {
            ASSERT_TRUE(waitFor([&] { return sound.hasOutput(); }, 10'000));
        }
        QStringList failed;
        QObject::connect(&sound, &PreviewSound::readFailed, [&](const QString &message) { failed << message; });
        sound.setPieces({{0, 2, clip, 0.5}, {2, 2.5, dir.filePath(QStringLiteral("gone.mp4")), 0}});
        EXPECT_FALSE(sound.playedTime());

        sound.start(0.2);
        if (device) {
            ASSERT_TRUE(waitFor([&] { return sound.playedTime().has_value(); }, 10'000));
            double last = *sound.playedTime();
            EXPECT_GE(last, 0.2);
            sound.start(1.8); // a seek while playing, on to the unreadable file
            waitFor([&] {
                if (const auto t = sound.playedTime()) {
                    EXPECT_GE(*t, 1.8);
                    EXPECT_GE(*t, last);
                    last = *t;
                }
                return !failed.isEmpty();
            }, 10'000);
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed.first().contains(QStringLiteral("gone.mp4")));
        } else {
            waitFor([] { return false; }, 300);
            EXPECT_FALSE(sound.hasOutput());
            EXPECT_FALSE(sound.playedTime());
            EXPECT_TRUE(failed.isEmpty()); // nothing is decoded for no one
        }
        sound.stop();
        EXPECT_FALSE(sound.playedTime());
    }
}

// A clock following the sound, as the player's does, while the server comes and
// goes: none at the start, one starting while playing, going away mid-play and
// coming back. The clock moves on throughout (standing at most while it waits for
// the sound) and reaches the end; a server that comes is played to, and the sound
// heard then keeps within 40 ms of the clock (apart by more for a moment, as a
// thread held on a busy machine leaves it, is printed).
TEST(PreviewSound, AServerThatComesGoesOrComesBackLeavesTheClockRunningAndIsPlayedTo)
{
    ASSERT_TRUE(SoundServer::installed()) << "the test command installs pulseaudio";
    QTemporaryDir dir;
    const double length = 20;
    const QString clip = testsupport::makeClip(dir.path(), QStringLiteral("clip.mp4"), {.seconds = length, .width = 64, .height = 64});
    ASSERT_FALSE(clip.isEmpty());

    SoundServer server;
    PreviewSound sound;
    sound.setPieces({{0, length, clip, 0}});
    PreviewClock clock;
    clock.setSound([&] { return sound.playedTime(); }, [&](double t) { sound.start(t); },
                   [&] { return sound.startSeconds(); }, [&] { return sound.playingFrom(); });
    clock.start(0);
    sound.start(0);
    double last = clock.now();
    double worstOff = 0;
    QElapsedTimer wall;
    wall.start();
    qint64 offSince = -1, longestOff = 0; // ms the sound stayed more than 40 ms off
    const auto playUntil = [&](auto done) {
        return waitFor([&] {
            clock.follow();
            const double t = clock.now();
            EXPECT_GE(t, last);
            last = t;
            if (const auto heard = sound.playedTime()) {
                worstOff = std::max(worstOff, std::abs(*heard - t));
                offSince = std::abs(*heard - t) <= 0.04 ? -1 : offSince < 0 ? wall.elapsed() : offSince;
                longestOff = std::max(longestOff, offSince < 0 ? 0 : wall.elapsed() - offSince);
            }
            return done();
        }, 20'000, 16);
    };

    ASSERT_TRUE(playUntil([&] { return clock.now() > 0.5; }));
    EXPECT_FALSE(sound.playedTime()); // no server yet
    ASSERT_TRUE(server.start());
    const qint64 before = sound.framesPlayed();
    ASSERT_TRUE(playUntil([&] { return sound.framesPlayed() > before + 24000 && sound.playedTime(); }))
        << "a server started after launch is not played to";

    server.stop();
    ASSERT_TRUE(playUntil([&] { return !sound.playedTime(); }));
    const double gone = clock.now();
    ASSERT_TRUE(playUntil([&] { return clock.now() > gone + 1; })) << "the clock stands while the server is gone";

    ASSERT_TRUE(server.start());
    const qint64 again = sound.framesPlayed();
    ASSERT_TRUE(playUntil([&] { return sound.framesPlayed() > again + 24000 && sound.playedTime(); }))
        << "a server that came back is not played to";
    // Once heard, the sound stays in step with the clock.
    const double back = clock.now();
    worstOff = 0;
    longestOff = 0;
    ASSERT_TRUE(playUntil([&] { return clock.now() > back + 1; }));
    std::cout << "[ sound less clock ] largest " << worstOff * 1000 << " ms, beyond 40 ms for " << longestOff
              << " ms at most\n";
    EXPECT_LE(longestOff, 100) << "the sound heard and the clock apart, up to " << worstOff * 1000 << " ms";
    ASSERT_TRUE(playUntil([&] { return clock.now() >= length; })) << "the end is never reached";
}

// The time heard that is told, against what the null sink truly plays (its monitor,
// recorded, with a tone that names each 100 ms of itself), from the first sound
// played to 5 s after a start, on PulseAudio and on PipeWire's PulseAudio service:
// whatever the server counts as taken but has not yet played must not be told as
// heard. Midway the server stands for longer than a cycle, as one starved on a busy
// machine: its sink plays on without this stream, and the sound after is heard later.
// Told and played apart by more than 40 ms at two slots in a row (100 ms) is wrong;
// at one slot alone, as a thread held on a busy machine leaves it, it is printed.
TEST(PreviewSound, TellsTheTimeTheSinkTrulyPlays)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav")); // no encoder delay to blur its start
    ASSERT_TRUE(testsupport::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        SinkMonitor::slotTone(8), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                                        tone}));
    for (const SoundServer::Kind kind : {SoundServer::Kind::pulseAudio, SoundServer::Kind::pipeWire}) {
        SCOPED_TRACE(kind == SoundServer::Kind::pipeWire ? "PipeWire" : "PulseAudio");
        ASSERT_TRUE(SoundServer::installed(kind)) << "the test command installs pulseaudio and pipewire";
        SoundServer server(SoundServer::Latency::usual, kind);
        ASSERT_TRUE(server.start());
        SinkMonitor monitor(server);
        ASSERT_TRUE(monitor.isRecording());
        PreviewSound sound;
        ASSERT_TRUE(waitFor([&] { return sound.hasOutput(); }, 10'000));
        sound.setPieces({{0, 8, tone, 0}});
        std::vector<SinkMonitor::Look> told; // the time heard, as a playhead
        const qint64 recordedBefore = monitor.size();
        const double startedAt = SinkMonitor::now();
        sound.start(1.0);
        bool stood = false;
        waitFor([&] {
            if (!stood && SinkMonitor::now() > startedAt + 1.5) {
                stood = true;
                server.stand(true);
                QThread::msleep(60); // longer than a cycle
                server.stand(false);
            }
            const double from = SinkMonitor::now();
            const std::optional<double> heard = sound.playedTime();
            const double to = SinkMonitor::now();
            if (heard && to - from < 0.002) // a thread held in between tells nothing
                told.push_back({(from + to) / 2, *heard});
            return to > startedAt + 6.5;
        }, 10'000, 2);
        sound.stop();
        waitFor([] { return false; }, 200);
        const qint64 first = monitor.firstLoud(recordedBefore);
        ASSERT_GE(first, 0) << "nothing reached the sink";
        const double playedAt = monitor.timeOf(first);
        // 5 s of slots: on a busy machine the looks beside some of them tell nothing.
        std::vector<double> off = monitor.pictureLessSound(told, playedAt, playedAt + 5);
        ASSERT_GT(off.size(), 20u);
        int lasting = 0;
        for (std::size_t k = 1; k < off.size(); ++k)
            lasting += std::abs(off[k - 1]) > 0.04 && std::abs(off[k]) > 0.04;
        std::sort(off.begin(), off.end());
        std::cout << "[ told less played ] median " << off[off.size() / 2] * 1000 << " ms, largest "
                  << std::max(-off.front(), off.back()) * 1000 << " ms\n";
        EXPECT_LE(std::abs(off[off.size() / 2]), 0.02) << "told heard less truly played, median";
        EXPECT_EQ(lasting, 0) << "told heard less truly played beyond 40 ms at two slots in a row";
    }
}

// A source that falls behind for a moment on PipeWire's service, where the time
// heard is placed from the server's replies: the sink plays silence meanwhile, and
// no time heard is told ahead of what it truly plays, during the silence or after it.
TEST(SoundDevice, TellsNoTimeAheadOfTheSinkWhenTheSourceFallsBehindOnPipeWire)
{
    constexpr int rate = SinkMonitor::rate;
    constexpr qint64 behindAt = rate; // one second in
    ASSERT_TRUE(SoundServer::installed(SoundServer::Kind::pipeWire)) << "the test command installs pipewire";
    SoundServer server(SoundServer::Latency::usual, SoundServer::Kind::pipeWire);
    ASSERT_TRUE(server.start());
    SinkMonitor monitor(server);
    ASSERT_TRUE(monitor.isRecording());
    std::atomic<qint64> given = 0;
    std::atomic<double> behindUntil = 0;
    SoundDevice device(rate, 2, [&](float *out, qint64 frames) -> qint64 {
        if (given >= behindAt && SinkMonitor::now() < behindUntil)
            return 0;
        if (given < behindAt && given + frames >= behindAt) {
            frames = behindAt - given;
            behindUntil = SinkMonitor::now() + 0.5;
        }
        for (qint64 i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = 0.125f * float(std::sin(2 * M_PI * 441 * double(given + i) / rate));
        given += frames;
        return frames;
    });
    ASSERT_TRUE(waitFor([&] { return device.isAvailable(); }, 10'000));
    std::vector<std::pair<double, double>> told; // the clock just after the time heard was read, that time
    const qint64 recordedBefore = monitor.size();
    const double startedAt = SinkMonitor::now();
    device.start();
    waitFor([&] {
        if (const std::optional<double> heard = device.heardSeconds())
            told.emplace_back(SinkMonitor::now(), *heard);
        return SinkMonitor::now() > startedAt + 3.5;
    }, 10'000, 2);
    device.stop();
    const qint64 first = monitor.firstLoud(recordedBefore);
    ASSERT_GE(first, 0) << "nothing reached the sink";
    const qint64 again = monitor.firstLoud(first + behindAt + rate / 20);
    ASSERT_GT(again, 0) << "the sink never played again";
    const double firstAt = monitor.timeOf(first), againAt = monitor.timeOf(again);
    int after = 0;
    for (const auto &[at, heard] : told) {
        const double truth = at < firstAt + 1 ? at - firstAt : at < againAt ? 1.0 : 1.0 + at - againAt;
        EXPECT_LE(heard - truth, 0.04) << (at - firstAt) << " s after the first sound";
        after += at > againAt + 0.2;
    }
    EXPECT_GT(after, 100) << "no time heard is told once the sound came back";
}
