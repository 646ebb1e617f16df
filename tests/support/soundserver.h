#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// A PulseAudio server with a null sink, of the test's own: its socket, state and
// runtime folders live in a temporary folder, and the process is told to use it
// (PULSE_SERVER) from the moment this is made, so that it never reaches the
// user's server nor starts one. Until start() there is no server there. It is
// PulseAudio itself or PipeWire's PulseAudio service, which many desktops run.
class SoundServer {
public:
    enum class Kind {
        pulseAudio,
        // PipeWire, its session manager and its PulseAudio service, with a null sink
        // named as PulseAudio's is.
        pipeWire,
    };
    enum class Latency {
        usual,
        // About 1 s, as Bluetooth headphones and network sinks have: the sink takes no
        // rewinds, so what it has taken plays out, and this process's streams ask for
        // 1 s (PULSE_LATENCY_MSEC) while this lives.
        oneSecond,
        // About 0.2 s and no rewinds either, as many Bluetooth headphones: drop-outs
        // there are heard soon after they happen.
        fifthOfASecond,
    };
    explicit SoundServer(Latency latency = runLatency(), Kind kind = runKind());
    // oneSecond where the run asks for it (ROUTEREEL_SOUND_LATENCY=1s, set by
    // routereel-with-sound --one-second), so that whole groups run again on such a sink.
    static Latency runLatency();
    // pipeWire where the run asks for it (ROUTEREEL_SOUND_SERVER=pipewire, set by
    // routereel-with-sound --pipewire).
    static Kind runKind();
    ~SoundServer(); // the server goes with it
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    static bool installed(Kind kind = runKind());
    // The null sink's rate (PulseAudio only), before start(); 48 kHz otherwise.
    void setSinkRate(int hz) { m_sinkRate = hz; }
    // PipeWire only: the graph runs at `frames` a cycle from now on, whatever its
    // streams ask, as when another program forces it; 0 lets it choose again.
    bool forceQuantum(int frames);
    // Another output beside the null sink, named `name`, as a headset that connects;
    // on PipeWire its graph runs at `cycleFrames` a cycle (0: as it chooses). False
    // when the server did not take it.
    bool addSink(const QString &name, int cycleFrames = 0);
    // How the playing streams come to another output: the default becomes `sink` (and
    // streams that follow it go there), they are moved to `sink` (and it becomes the
    // default), as when the user picks another output, or the output `sink` goes away,
    // as a headset switched off, and they go to the default. False when refused.
    enum class OutputChange { defaultChanged, streamsMoved, outputRemoved };
    bool changeOutput(OutputChange change, const QString &sink);
    // Starts the server and waits until it answers; false when it does not. A start
    // that stopped moving is made again while the start's time lasts.
    bool start();
    // The server goes away at once, as a crashed one does.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The server that answers stops answering (SIGSTOP), as one held by a busy
    // machine or a debugger, until it goes on (SIGCONT).
    // PulseAudio's null sink, back from a stand, renders at once all the time it
    // missed, faster than real time and for as long as the machine lets it: its
    // streams are read ahead and its monitor handed the whole stand. An output
    // that stood plays on from its return instead: `asAnOutput` has the null sink
    // suspended over the stand so that it does the same (PulseAudio only); false
    // when the server did not take that.
    enum class Return { catchingUp, asAnOutput };
    bool stand(bool standing, Return back = Return::catchingUp);
    // What PULSE_SERVER holds.
    QString address() const;
    Kind kind() const { return m_kind; }

private:
    // Each returns the step that failed, empty when the server answers.
    QString startPulseAudio(const QDeadlineTimer &deadline);
    QString startPipeWire(const QDeadlineTimer &deadline);
    bool waitForSocket(const QString &path, QProcess &process, const QDeadlineTimer &deadline) const;
    // Why a start failed, with the end of each program's output, on stderr.
    void tellFailure(const QString &why) const;
    // The streams' latency this process asks for while this lives; 0 for none.
    int latencyMsec() const;
    // What `program` (one of the servers' own tools) printed; none when it failed,
    // or gave no answer while neither it nor the servers moved, or by `deadline`.
    std::optional<QString> ask(const QString &program, const QStringList &arguments,
                               const QDeadlineTimer &deadline = QDeadlineTimer(60'000)) const;
    std::optional<QString> pactl(const QStringList &arguments) const { return ask(QStringLiteral("pactl"), arguments); }
    QList<qint64> serverIds() const;

    QTemporaryDir m_dir;
    QProcess m_process; // the one that answers PULSE_SERVER
    QProcess m_graph;   // PipeWire's own server
    QProcess m_session; // its session manager, which links streams to the sink
    const Latency m_latency;
    int m_sinkRate = 0;
    const Kind m_kind;
    QMap<QString, QString> m_sinkModules; // added sinks' modules
    QByteArray m_previous;
    bool m_hadPrevious = false;
    QByteArray m_previousLatency;
    bool m_hadPreviousLatency = false;
};

} // namespace testsupport
