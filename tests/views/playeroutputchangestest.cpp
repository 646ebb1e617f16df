#include "timeline/previewsound.h"
#include "timeline/timelineplayer.h"

#include "support/clipgenerator.h"
#include "support/sinkmonitor.h"
#include "support/soundplan.h"
#include "support/soundserver.h"
#include "support/waitfor.h"
#include "mediatestutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace routereel;
using testsupport::SinkMonitor;
using testsupport::SoundServer;
using testsupport::waitFor;

namespace {

// Picture and sound this far apart at two slots in a row (100 ms) are seen apart.
constexpr double inStep = 0.04;
// A server leaves a silence at a move and the new output its own latency: judged from then on.
constexpr double settledSeconds = 1.0;

// A headset's cycle on PipeWire, as a Bluetooth one has: the server leaves a silence at
// each move there and back.
constexpr int headsetCycleFrames = 8192;

// While playing, the output changes four times: the default becomes a headset, the
// stream is moved back and to the headset again, then the headset is switched off.
// From a second after each change the picture keeps with the sound of the output
// that plays it, and nothing is heard twice.
void playThroughOutputChanges(SoundServer::Kind kind)
{
    ASSERT_TRUE(SoundServer::installed(kind)) << "the test command installs pulseaudio and pipewire";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("slots.mov"));
    ASSERT_TRUE(testsupport::runFfmpeg(SinkMonitor::slotClipArguments(60, clip)));
    SoundServer server(SoundServer::Latency::usual, kind);
    ASSERT_TRUE(server.start());
    const QString null = QStringLiteral("null"), headset = QStringLiteral("headset");
    ASSERT_TRUE(server.addSink(headset, headsetCycleFrames));
    SinkMonitor onNull(server), onHeadset(server, headset);
    ASSERT_TRUE(onNull.isRecording() && onHeadset.isRecording());
    TimelinePlayer player;
    ASSERT_TRUE(waitFor([&] { return player.findChild<PreviewSound *>()->hasOutput(); }, 10'000));
    player.replaceItem(testsupport::oneClipPlan(clip, 60));
    ASSERT_TRUE(waitFor([&] { return player.itemStatus() == PreviewPlayer::ItemStatus::readyToPlay; }, 10'000));
    ASSERT_TRUE(mediatest::seekAndWait(player, 1));

    std::vector<SinkMonitor::Look> looks;
    const auto playFor = [&](double seconds) {
        const double until = SinkMonitor::now() + seconds;
        waitFor([&] {
            looks.push_back({SinkMonitor::now(), player.currentTime()});
            return SinkMonitor::now() > until;
        }, int(seconds * 1000) + 10'000, 2);
    };
    player.play();
    playFor(2);
    using Change = SoundServer::OutputChange;
    struct Step {
        Change change;
        const QString &sink;
        const SinkMonitor &heardOn;
    };
    const Step steps[] = {{Change::defaultChanged, headset, onHeadset}, {Change::streamsMoved, null, onNull},
                          {Change::streamsMoved, headset, onHeadset}, {Change::outputRemoved, headset, onNull}};
    std::vector<double> changedAt;
    for (const Step &step : steps) {
        if (step.change == Change::outputRemoved)
            onHeadset.finish();
        ASSERT_TRUE(server.changeOutput(step.change, step.sink));
        changedAt.push_back(SinkMonitor::now());
        playFor(settledSeconds + 3);
    }
    player.pause();
    playFor(0.5);
    // Judged once recorded whole: a slot is named with the one after it.
    int lasting = 0;
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        const Step &step = steps[n];
        const double to = n + 1 < changedAt.size() ? changedAt[n + 1] - 0.3 : looks.back().wall - 0.8;
        const std::vector<double> apart = step.heardOn.pictureLessSound(looks, changedAt[n] + settledSeconds, to);
        std::cout << "[ output change " << int(step.change) << ", " << step.sink.toStdString() << " ] picture less sound, ms:";
        for (const double a : apart)
            std::cout << ' ' << std::lround(a * 1000);
        std::cout << '\n';
        EXPECT_GT(apart.size(), 10u) << "the sound is not heard after change " << n;
        for (std::size_t k = 1; k < apart.size(); ++k)
            lasting += std::abs(apart[k - 1]) > inStep && std::abs(apart[k]) > inStep;
    }
    EXPECT_EQ(lasting, 0) << "picture and sound apart for longer than a slot a second after a change";
    for (const SinkMonitor *heardOn : {&onNull, &onHeadset}) {
        const auto again = heardOn->repeats();
        for (std::size_t k = 0; k < again.size() && k < 5; ++k)
            ADD_FAILURE() << (again[k].certain ? "heard again: " : "cannot tell whether heard again: up to ")
                          << again[k].seconds * 1000 << " ms of sound, " << again[k].at - looks.front().wall
                          << " s after Play on " << (heardOn == &onNull ? "the null sink" : "the headset");
    }
}

} // namespace

TEST(PlayerSoundOutputChanges, PulseAudio)
{
    playThroughOutputChanges(SoundServer::Kind::pulseAudio);
}

TEST(PlayerSoundOutputChanges, PipeWire)
{
    playThroughOutputChanges(SoundServer::Kind::pipeWire);
}
