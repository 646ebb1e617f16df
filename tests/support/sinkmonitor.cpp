#include "sinkmonitor.h"

#include "soundserver.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

namespace testsupport {

namespace {

constexpr int readFrames = SinkRecording::readFrames;
// The server's own choice for a stream's buffer sizes.
constexpr uint32_t serversChoice = uint32_t(-1);
constexpr auto settleWithin = std::chrono::minutes(1); // a busy machine answers late; this is for one that never does

// Runs the loop until `ready()` tells: false when it failed or never came.
bool settle(pa_mainloop *loop, const std::function<std::optional<bool>()> &ready)
{
    const auto until = std::chrono::steady_clock::now() + settleWithin;
    for (std::optional<bool> r = ready(); !r; r = ready()) {
        if (std::chrono::steady_clock::now() > until || pa_mainloop_prepare(loop, 50'000) < 0
            || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return *ready();
}

// Looks at the playhead further apart than this tell nothing of it in between: the
// thread that looked was held (they come every 2 ms otherwise).
constexpr double closeLooks = 0.02;

} // namespace

SinkMonitor::SinkMonitor(const SoundServer &server, const QString &sink)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
    // PulseAudio hands a record stream what it has in pieces of this size. PipeWire's
    // service sends whole pieces only and keeps the rest for the next cycle, so a piece
    // that does not divide every cycle the graph takes would start each send with the
    // end of the cycle before; the server's rules keep the stream's own latency at the
    // graph's longest cycle (see SoundServer).
    const int fragment = server.kind() == SoundServer::Kind::pipeWire ? cycleFragmentFrames : readFrames;
    const pa_buffer_attr attr{serversChoice, serversChoice, serversChoice, serversChoice,
                              uint32_t(fragment * sizeof(float))};
    m_loop = pa_mainloop_new();
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), monitorName);
    const QByteArray address = server.address().toLocal8Bit();
    if (!m_context || pa_context_connect(m_context, address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || !settle(m_loop, [this]() -> std::optional<bool> {
               const pa_context_state_t state = pa_context_get_state(m_context);
               return PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY ? std::nullopt : std::optional(state == PA_CONTEXT_READY);
           })) {
        release();
        return;
    }
    m_stream = pa_stream_new(m_context, "what the sink plays", &spec, nullptr);
    const QByteArray source = (sink + QStringLiteral(".monitor")).toLocal8Bit();
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY
                                         | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    if (!m_stream || pa_stream_connect_record(m_stream, source.constData(), &attr, flags) < 0
        || !settle(m_loop, [this]() -> std::optional<bool> {
               const pa_stream_state_t state = pa_stream_get_state(m_stream);
               return PA_STREAM_IS_GOOD(state) && state != PA_STREAM_READY ? std::nullopt : std::optional(state == PA_STREAM_READY);
           })) {
        release();
        return;
    }
    pa_stream_set_read_callback(m_stream, &SinkMonitor::onReadable, this);
    m_thread = std::thread([this] {
        while (!m_done && pa_mainloop_iterate(m_loop, 1, nullptr) >= 0
               && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        }
    });
}

SinkMonitor::~SinkMonitor()
{
    finish();
}

void SinkMonitor::finish()
{
    m_done = true; // the sink plays on, so the next read comes within a cycle
    if (m_loop)
        pa_mainloop_wakeup(m_loop);
    if (m_thread.joinable())
        m_thread.join();
    release();
}

void SinkMonitor::release()
{
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop)
        pa_mainloop_free(m_loop);
    m_loop = nullptr;
}

// Everything the server handed at once is stamped with when it came, in reads of
// readFrames; the end of one that does not fill a read waits for the next to come.
void SinkMonitor::onReadable(pa_stream *stream, std::size_t, void *self)
{
    auto *monitor = static_cast<SinkMonitor *>(self);
    const double at = now();
    const void *data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole: the server had nothing there, which the sink played as silence.
        const std::vector<float> silence(data ? 0 : bytes / sizeof(float));
        monitor->take(data ? static_cast<const float *>(data) : silence.data(), bytes / sizeof(float), at);
        pa_stream_drop(stream);
    }
}

void SinkMonitor::take(const float *samples, std::size_t frames, double at)
{
    std::lock_guard lock(m_mutex);
    m_partial.insert(m_partial.end(), samples, samples + frames);
    std::size_t used = 0;
    for (; m_partial.size() - used >= std::size_t(readFrames); used += readFrames)
        m_recording.append(m_partial.data() + used, at);
    m_partial.erase(m_partial.begin(), m_partial.begin() + std::ptrdiff_t(used));
}

double SinkMonitor::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SinkMonitor::timeOf(qint64 sample) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.timeOf(sample);
}

qint64 SinkMonitor::firstLoud(qint64 from) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.firstLoud(from);
}

double SinkMonitor::lastLoud(double from, double to) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.lastLoud(from, to);
}

qint64 SinkMonitor::lastLoudSample(double from, double to) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.lastLoudSample(from, to);
}

std::vector<SinkMonitor::Slot> SinkMonitor::heardSlots(qint64 from) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.heardSlots(from);
}

std::vector<SinkMonitor::Repeat> SinkMonitor::repeats(qint64 from) const
{
    std::lock_guard lock(m_mutex);
    return m_recording.repeats(from);
}

SinkRecording SinkMonitor::recording() const
{
    std::lock_guard lock(m_mutex);
    return m_recording;
}

qint64 SinkMonitor::size() const
{
    std::lock_guard lock(m_mutex);
    return m_recording.size();
}

QStringList SinkMonitor::slotClipArguments(double seconds, const QString &output)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=gray:s=64x64:r=30:d=%1").arg(seconds), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), slotTone(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            output};
}

// The same tone as SinkRecording::toneAt: N the slot, G its group of stepSlots, and
// the pitch step * N mod pitches, the step the group's (SinkRecording::pitchOf).
QString SinkMonitor::slotTone(double seconds)
{
    const QString n = QStringLiteral("floor(t/%1)").arg(slotSeconds);
    const QString g = QStringLiteral("mod(floor(%1/%2),20)").arg(n).arg(SinkRecording::stepSlots);
    const QString step = QStringLiteral("(10*floor(%1/4)+2*mod(%1,4)+1+2*gte(mod(%1,4),2))").arg(g);
    const QString pitch = QStringLiteral("mod(%1*mod(%2,%3),%4)").arg(step, n).arg(SinkRecording::stepSlots).arg(SinkRecording::pitches);
    return QStringLiteral("aevalsrc='0.5*sin(2*PI*(%1+%2*%3)*t)*gte(mod(t,%4),%5)':s=%6:d=%7")
        .arg(SinkRecording::lowestPitch)
        .arg(SinkRecording::pitchStep)
        .arg(pitch)
        .arg(slotSeconds)
        .arg(SinkRecording::quietSeconds)
        .arg(rate)
        .arg(seconds);
}

std::vector<double> SinkMonitor::pictureLessSound(const std::vector<Look> &looks, double from, double to,
                                                  double cycle) const
{
    std::vector<double> apart;
    for (const Slot &slot : heardSlots(0)) {
        if (slot.at < from || slot.at > to)
            continue;
        const auto after = std::lower_bound(looks.begin(), looks.end(), slot.at,
                                            [](const Look &l, double w) { return l.wall < w; });
        if (after == looks.begin() || after == looks.end() || after->wall - (after - 1)->wall > closeLooks)
            continue;
        const Look &a = *(after - 1), &b = *after;
        const double playhead = a.playhead + (b.playhead - a.playhead) * (slot.at - a.wall) / (b.wall - a.wall);
        const double t = slotTime(slot.name, playhead);
        apart.push_back(playhead - (cycle > 0 ? t + cycle * std::round((playhead - t) / cycle) : t));
    }
    return apart;
}

} // namespace testsupport
