#include "soundserver.h"

#include "sinkmonitor.h"
#include "waitfor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <utility>

#include <sys/prctl.h>

namespace testsupport {

namespace {

// Whether a wait on the servers still goes somewhere: it gives up on what no longer
// moves, never on what a busy machine makes slow. A process moves while it uses CPU
// time or has a thread that runs, waits for a CPU or waits for the disk.
class Stillness {
public:
    explicit Stillness(QList<qint64> processes) : m_work(std::move(processes)) { m_since.start(); }
    // True once none of the processes moved for 10 s.
    bool stuck()
    {
        if (m_work.moved())
            m_since.restart();
        return m_since.hasExpired(10'000);
    }

private:
    ThreadsAtWork m_work;
    QElapsedTimer m_since;
};

} // namespace

SoundServer::SoundServer(Latency latency, Kind kind)
    : m_dir(QDir::tempPath() + QStringLiteral("/routereel-sound-XXXXXX")), m_latency(latency), m_kind(kind)
{
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", address().toLocal8Bit());
    if (latencyMsec() > 0) {
        m_hadPreviousLatency = qEnvironmentVariableIsSet("PULSE_LATENCY_MSEC");
        m_previousLatency = qgetenv("PULSE_LATENCY_MSEC");
        qputenv("PULSE_LATENCY_MSEC", QByteArray::number(latencyMsec()));
    }
    // Kept for a start that fails: its words say why.
    const std::pair<QProcess *, const char *> logs[] = {{&m_process, "service"}, {&m_graph, "graph"}, {&m_session, "session"}};
    for (const auto &[p, name] : logs) {
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".log")), QIODevice::Append);
        // A test killed (by its time limit, a debugger) takes its servers with it.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
}

SoundServer::~SoundServer()
{
    stop();
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
    if (latencyMsec() > 0) {
        if (m_hadPreviousLatency)
            qputenv("PULSE_LATENCY_MSEC", m_previousLatency);
        else
            qunsetenv("PULSE_LATENCY_MSEC");
    }
}

int SoundServer::latencyMsec() const
{
    return m_latency == Latency::oneSecond ? 1000 : m_latency == Latency::fifthOfASecond ? 200 : 0;
}

SoundServer::Latency SoundServer::runLatency()
{
    return qgetenv("ROUTEREEL_SOUND_LATENCY") == "1s" ? Latency::oneSecond : Latency::usual;
}

SoundServer::Kind SoundServer::runKind()
{
    return qgetenv("ROUTEREEL_SOUND_SERVER") == "pipewire" ? Kind::pipeWire : Kind::pulseAudio;
}

bool SoundServer::installed(Kind kind)
{
    const QStringList programs = kind == Kind::pipeWire
        ? QStringList{QStringLiteral("pipewire"), QStringLiteral("wireplumber"), QStringLiteral("pipewire-pulse"),
                      QStringLiteral("pactl"), QStringLiteral("pw-metadata")}
        : QStringList{QStringLiteral("pulseaudio")};
    return std::all_of(programs.begin(), programs.end(),
                       [](const QString &p) { return !QStandardPaths::findExecutable(p).isEmpty(); });
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

bool SoundServer::start()
{
    if (isRunning())
        return true;
    stop(); // what is left of a server that went away in part
    if (!m_dir.isValid() || !installed(m_kind))
        return false;
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Every file the server writes (cookie, state, runtime) stays in the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // With a display the server would also publish itself on it, and several servers
    // of parallel tests would meet there.
    env.remove(QStringLiteral("DISPLAY"));
    for (QProcess *p : {&m_process, &m_graph, &m_session})
        p->setProcessEnvironment(env);
    // Long enough for a machine at a load of 60, where a start takes seconds; what
    // stopped moving is started again at once rather than waited for.
    const QDeadlineTimer deadline(180'000);
    for (int attempt = 1; attempt <= 3 && !deadline.hasExpired(); ++attempt) {
        QFile::remove(m_dir.filePath(QStringLiteral("native")));
        const QString failed = m_kind == Kind::pipeWire ? startPipeWire(deadline) : startPulseAudio(deadline);
        if (failed.isEmpty())
            return true;
        tellFailure(QStringLiteral("attempt %1 of 3: %2").arg(attempt).arg(failed));
        stop();
    }
    std::cerr << "[ sound server ] not started\n";
    return false;
}

QString SoundServer::startPulseAudio(const QDeadlineTimer &deadline)
{
    // -n: none of the system's modules, only a null sink and our socket. As root the
    // server warns that it is not meant for root, and runs.
    QString sink = QStringLiteral("module-null-sink");
    if (m_latency != Latency::usual)
        sink += QStringLiteral(" norewinds=1");
    if (m_sinkRate > 0)
        sink += QStringLiteral(" rate=%1").arg(m_sinkRate);
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-module-loading=no"),
                     QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--load=") + sink,
                     QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1")
                         .arg(m_dir.filePath(QStringLiteral("native")))});
    if (waitForSocket(m_dir.filePath(QStringLiteral("native")), m_process, deadline))
        return {};
    return QStringLiteral("pulseaudio's socket did not answer");
}

namespace {

bool writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// The user's and the system's devices stay out: a null sink is the only output, and
// the session manager leaves out what needs a D-Bus session (portals, Bluetooth,
// logind), which tests run without.
QString SoundServer::startPipeWire(const QDeadlineTimer &deadline)
{
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const bool written =
        writeFile(config + QStringLiteral("/pipewire/pipewire.conf.d/null-sink.conf"),
                  QStringLiteral("context.objects = [ { factory = adapter args = { factory.name = support.null-audio-sink"
                                 " node.name = \"null\" media.class = \"Audio/Sink\" object.linger = true"
                                 " audio.position = [ FL FR ] monitor.channel-volumes = true } } ]\n"))
        && writeFile(config + QStringLiteral("/pipewire/pipewire-pulse.conf.d/socket.conf"),
                     QStringLiteral("pulse.properties = { server.address = [ \"%1\" ] }\n").arg(address()))
        // The sink's monitor reads in small pieces but leaves the graph's cycle as
        // the player alone has it.
        && writeFile(config + QStringLiteral("/pipewire/pipewire-pulse.conf.d/monitor.conf"),
                     QStringLiteral("pulse.rules = [ { matches = [ { application.name = \"%1\" } ]"
                                    " actions = { update-props = { pulse.min.quantum = %2/%3 } } } ]\n")
                         .arg(QString::fromLatin1(SinkMonitor::monitorName))
                         .arg(SinkMonitor::longestCycleFrames)
                         .arg(SinkMonitor::rate))
        && writeFile(config + QStringLiteral("/wireplumber/main.lua.d/51-null-sink-only.lua"),
                     QStringLiteral("alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                                    "libcamera_monitor.enabled = false\n"
                                    "default_access.properties[\"enable-flatpak-portal\"] = false\n"))
        && writeFile(config + QStringLiteral("/wireplumber/bluetooth.lua.d/51-null-sink-only.lua"),
                     QStringLiteral("bluez_monitor.enabled = false\n"));
    if (!written)
        return QStringLiteral("its settings could not be written");
    m_graph.start(QStringLiteral("pipewire"), {});
    if (!waitForSocket(m_dir.filePath(QStringLiteral("runtime/pipewire-0")), m_graph, deadline))
        return QStringLiteral("pipewire's socket did not answer");
    // The PulseAudio service starts only once the session manager has made the null
    // sink the default: a stream a client makes before the session manager is ready
    // leaves the manager's link to it unfinished, and the service answers no client
    // after it (PipeWire 0.3.65, WirePlumber 0.4.13). The test's player makes one as
    // soon as the service's socket answers.
    m_session.start(QStringLiteral("wireplumber"), {});
    std::optional<QString> defaults;
    while (!(defaults = ask(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("default")}, deadline))
                .value_or(QString())
                .contains(QLatin1String("'default.audio.sink' value:'{\"name\":\"null\"}'"))) {
        if (!defaults || deadline.hasExpired() || m_session.state() == QProcess::NotRunning)
            return QStringLiteral("wireplumber did not make the null sink the default%1")
                .arg(m_session.state() == QProcess::NotRunning ? QStringLiteral(" (wireplumber ended)")
                     : defaults ? QStringLiteral(" (the defaults are \"%1\")").arg(*defaults)
                                : QStringLiteral(" (pw-metadata gave no answer)"));
        QThread::msleep(50);
    }
    m_process.start(QStringLiteral("pipewire-pulse"), {});
    if (!waitForSocket(m_dir.filePath(QStringLiteral("native")), m_process, deadline))
        return QStringLiteral("pipewire-pulse's socket did not answer");
    const std::optional<QString> answer = ask(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, deadline);
    if (answer == QStringLiteral("null"))
        return {};
    return QStringLiteral("pipewire-pulse did not name the null sink the default (%1)")
        .arg(answer ? QStringLiteral("it named \"%1\"").arg(*answer) : QStringLiteral("no answer"));
}

void SoundServer::tellFailure(const QString &why) const
{
    std::cerr << "[ sound server ] " << why.toStdString() << '\n';
    for (const char *name : {"service", "graph", "session"}) {
        QFile log(m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".log")));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        for (qsizetype k = std::max<qsizetype>(lines.size() - 12, 0); k < lines.size(); ++k)
            std::cerr << "  " << name << ": " << lines[k].toStdString() << '\n';
    }
}

bool SoundServer::waitForSocket(const QString &path, QProcess &process, const QDeadlineTimer &deadline) const
{
    if (!process.waitForStarted(int(std::min<qint64>(deadline.remainingTime(), 60'000))))
        return false;
    Stillness still({process.processId()});
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning && !still.stuck()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(500))
            return true;
        QThread::msleep(20);
    }
    return false;
}

QList<qint64> SoundServer::serverIds() const
{
    QList<qint64> ids;
    for (const QProcess *p : {&m_process, &m_graph, &m_session})
        if (p->state() != QProcess::NotRunning)
            ids << p->processId();
    return ids;
}

bool SoundServer::forceQuantum(int frames)
{
    if (m_kind != Kind::pipeWire || !isRunning())
        return false;
    return ask(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("settings"), QStringLiteral("0"),
                                               QStringLiteral("clock.force-quantum"), QString::number(frames)})
        .has_value();
}

bool SoundServer::addSink(const QString &name, int cycleFrames)
{
    QStringList arguments{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=") + name};
    if (m_kind == Kind::pipeWire && cycleFrames > 0)
        arguments << QStringLiteral("sink_properties=node.force-quantum=%1").arg(cycleFrames);
    const std::optional<QString> module = isRunning() ? pactl(arguments) : std::nullopt;
    if (module)
        m_sinkModules.insert(name, *module);
    return module.has_value();
}

bool SoundServer::changeOutput(OutputChange change, const QString &sink)
{
    if (!isRunning())
        return false;
    if (change == OutputChange::outputRemoved)
        return m_sinkModules.contains(sink) && pactl({QStringLiteral("unload-module"), m_sinkModules.take(sink)});
    if (!pactl({QStringLiteral("set-default-sink"), sink}))
        return false;
    const std::optional<QString> inputs = change == OutputChange::streamsMoved
        ? pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
        : QString();
    bool moved = inputs.has_value();
    for (const QString &line : inputs.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        moved = pactl({QStringLiteral("move-sink-input"), line.section(QLatin1Char('\t'), 0, 0), sink}) && moved;
    return moved;
}

bool SoundServer::stand(bool standing, Return back)
{
    if (!isRunning())
        return back == Return::catchingUp;
    const bool suspends = back == Return::asAnOutput && m_kind == Kind::pulseAudio;
    const QStringList suspend{QStringLiteral("suspend-sink"), QStringLiteral("null"),
                              standing ? QStringLiteral("1") : QStringLiteral("0")};
    if (suspends && standing && !pactl(suspend))
        return false;
    ::kill(pid_t(m_process.processId()), standing ? SIGSTOP : SIGCONT);
    return !suspends || standing || pactl(suspend).has_value();
}

std::optional<QString> SoundServer::ask(const QString &program, const QStringList &arguments,
                                        const QDeadlineTimer &deadline) const
{
    QProcess tool;
    QProcessEnvironment env = m_graph.processEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(int(std::min<qint64>(deadline.remainingTime(), 60'000))))
        return std::nullopt;
    Stillness still(serverIds() << tool.processId());
    while (!tool.waitForFinished(250)) {
        if (deadline.hasExpired() || still.stuck()) {
            tool.kill();
            tool.waitForFinished(5'000);
            return std::nullopt;
        }
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(tool.readAll().trimmed());
}

void SoundServer::stop()
{
    // The service first, so that clients see the server go as one that crashed.
    for (QProcess *p : {&m_process, &m_session, &m_graph}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->kill();
        p->waitForFinished(10'000);
    }
}

} // namespace testsupport
