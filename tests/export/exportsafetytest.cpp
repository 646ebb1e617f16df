// Exports started as the user starts them (a window's models, its task
// builder, the queue, the exporter, the system's ffmpeg) at destinations that
// must not be replaced, and in a process that is killed while it exports.
#include "../../bench/headlessproject.h"
#include "exporttestutil.h"
#include "support/childprocesses.h"
#include "support/timelinefixtures.h"

#include "export/exportqueue.h"
#include "export/exportshutdown.h"
#include "export/exportstagingrecord.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace routereel;
using routereel::bench::HeadlessProjectWindow;

namespace {

// The exact text `build` returns for every destination that resolves to a source file.
const QString sourcesMessage = QStringLiteral("Choose an export location different from your source files.");

// Staging folders anywhere under `root`.
QStringList stagingFolders(const QString &root)
{
    // Finds hidden directories named `.routereel-export-*` at any depth. Any hit is a leftover.
    QStringList found;
    QDirIterator it(root, {QStringLiteral(".routereel-export-*")}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// A 6 s clip and the 5.5 s test ride, imported into a window as the user imports them.
struct Session {
    // Members are initialised in declaration order, so `dir` exists before the clip and track
    // paths are made inside it.
    QTemporaryDir dir;
    QString clip = testsupport::makeClip(dir.path(), QStringLiteral("clip.mp4"), {6.0, 160, 120, 30, false});
    QString track = dir.filePath(QStringLiteral("ride.gpx"));
    HeadlessProjectWindow window;

    explicit Session(CompositionMode mode)
    {
        QFile::copy(QStringLiteral(ROUTEREEL_TEST_DATA "/tracks/ride.gpx"), track);
        window.mode = mode;
        // Overlay exports at the 720p preset and regular exports keep the original size. Of the
        // widgets, only speed is turned on.
        window.preset = mode == CompositionMode::overlay ? ExportPreset::p720 : ExportPreset::original;
        window.time.setEnabled(false);
        window.heartRate.setEnabled(false);
        window.map.setEnabled(false);
        window.gpsPath.setEnabled(false);
        window.heartRateGraph.setEnabled(false);
        window.speed.setEnabled(true);
        window.engineObject.importVideo(VideoSource::probe(QUrl::fromLocalFile(clip), QUuid::createUuid()));
        const auto loaded = window.gpx.importTrack(QUrl::fromLocalFile(track));
        EXPECT_TRUE(loaded.ok());
        if (loaded.ok())
            window.engineObject.importGPX(loaded.value());
        // Waits up to 60 s for the imports to settle before any export is attempted.
        EXPECT_TRUE(window.settle(60'000));
    }

    // The export to `output` through the queue: its status message, empty on success.
    std::optional<QString> exportTo(const QString &output)
    {
        // A destination refused at build time returns its message without touching the queue.
        auto built = window.taskBuilder().build(QUrl::fromLocalFile(output));
        if (const auto *error = std::get_if<ExportStartError>(&built))
            return error->message();
        // Each export gets a fresh queue and waits until that queue is idle.
        ExportQueue queue;
        queue.enqueue(std::get<ExportTask>(built));
        EXPECT_TRUE(exporttest::waitFor([&] { return !queue.isBusy(); }));
        const ExportTaskRuntime &done = queue.history().first();
        if (done.status.kind() == ExportTaskStatus::Kind::completed)
            return std::nullopt;
        return done.status.message();
    }
};

} // namespace

// The clip is targeted four ways: by its own path, through a symbolic link and through a hard
// link, plus the track itself. In both modes, each must be refused with the same message, both
// sources must stay byte-identical, and no staging folder may be left behind.
TEST(ExportSafety, SourcesSurviveInBothModesHoweverTheDestinationIsSpelled)
{
    for (const CompositionMode mode : {CompositionMode::overlay, CompositionMode::regular}) {
        Session session(mode);
        const QByteArray clip = exporttest::readAll(session.clip);
        const QByteArray track = exporttest::readAll(session.track);
        const QString symbolic = session.dir.filePath(QStringLiteral("symbolic.mp4"));
        ASSERT_TRUE(QFile::link(session.clip, symbolic));
        const QString hard = session.dir.filePath(QStringLiteral("hard.mp4"));
        // `QFile::link` makes symbolic links, so the hard link comes from POSIX `link()`.
        ASSERT_EQ(::link(QFile::encodeName(session.clip).constData(), QFile::encodeName(hard).constData()), 0);
        for (const QString &destination : {session.clip, symbolic, hard, session.track}) {
            SCOPED_TRACE(destination.toStdString() + (mode == CompositionMode::overlay ? " overlay" : " regular"));
            EXPECT_EQ(session.exportTo(destination), sourcesMessage);
        }
        EXPECT_EQ(exporttest::readAll(session.clip), clip);
        EXPECT_EQ(exporttest::readAll(session.track), track);
        EXPECT_TRUE(stagingFolders(session.dir.path()).isEmpty());
    }
}

TEST(ExportSafety, OnlyARegularFileIsReplacedAndALinkToOneStays)
{
    Session session(CompositionMode::overlay);
    const QString fifo = session.dir.filePath(QStringLiteral("pipe.mp4"));
    // A FIFO, targeted directly and through a symbolic link. Both are refused as not regular
    // files, and `stat`, which follows the link, still reports a FIFO afterwards.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toFifo = session.dir.filePath(QStringLiteral("to-pipe.mp4"));
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    for (const QString &destination : {fifo, toFifo}) {
        const std::optional<QString> message = session.exportTo(destination);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->contains(QStringLiteral("it is not a regular file"))) << message->toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    EXPECT_TRUE(QFileInfo(toFifo).isSymLink());

    QDir(session.dir.path()).mkdir(QStringLiteral("videos"));
    const QString file = session.dir.filePath(QStringLiteral("videos/old.mp4"));
    ASSERT_TRUE(QFile::copy(session.clip, file));
    const QString link = session.dir.filePath(QStringLiteral("latest.mp4"));
    ASSERT_TRUE(QFile::link(QStringLiteral("videos/old.mp4"), link));
    // A link to a regular file is accepted. The link stays a link, and the file it points to now
    // holds the 720p export.
    EXPECT_EQ(session.exportTo(link), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(exporttest::probeStream(file, QStringLiteral("v:0")).value(QStringLiteral("height")), "720");
    EXPECT_TRUE(stagingFolders(session.dir.path()).isEmpty());
}

namespace {

// The process whose export the test ends: this test program, running the helper test below.
constexpr const char *childDirVariable = "ROUTEREEL_EXPORT_CHILD_DIR";

QProcess *startChild(const QString &dir, const QString &mode)
{
    // The caller owns the returned process. It reruns this test binary, filtered to the disabled
    // child test, and passes the directory and mode through the environment. `ForwardedChannels`
    // lets the child's output appear in this test's output.
    auto *child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childDirVariable), dir);
    environment.insert(QStringLiteral("ROUTEREEL_EXPORT_CHILD_MODE"), mode);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ExportSafetyChild.DISABLED_ExportsUntilEnded"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    return child;
}

// Gone, or a zombie nobody reaps: either way no longer running.
bool isRunning(qint64 pid)
{
    // The state letter sits two characters after the last `)` in `/proc/<pid>/stat`. The last `)`
    // is used because the command name itself can contain one. "Z" means a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

TEST(ExportSafety, AnEndedProcessLeavesNoFfmpegAndNoStagingFolder)
{
    // The last export reads its clip in pieces, through lists written beside its video.
    for (const auto &[sig, mode] : {std::pair(SIGTERM, "export"), std::pair(SIGINT, "export"),
                                    std::pair(SIGKILL, "export"), std::pair(SIGKILL, "pieces")}) {
        SCOPED_TRACE(sig);
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        std::unique_ptr<QProcess> child(startChild(dir.path(), QString::fromLatin1(mode)));
        ASSERT_TRUE(child->waitForStarted());
        QList<qint64> ffmpeg;
        const bool pieces = qstrcmp(mode, "pieces") == 0;
        // Signals only once the child has an ffmpeg child and exactly one staging folder holding
        // `video.mp4`. In pieces mode, the concat list `pieces-1.ffconcat` must be there as well.
        ASSERT_TRUE(exporttest::waitFor(
            [&] {
                ffmpeg = testsupport::ffmpegChildren(child->processId());
                const QStringList staging = stagingFolders(dir.path());
                return !ffmpeg.isEmpty() && staging.size() == 1 && QFileInfo::exists(staging.first() + "/video.mp4")
                    && (!pieces || QFileInfo::exists(staging.first() + "/pieces-1.ffconcat"));
            },
            120'000));
        ::kill(pid_t(child->processId()), sig);
        ASSERT_TRUE(child->waitForFinished(30'000));
        // Every case here, including `SIGTERM` and `SIGINT`, is expected to end as a crash exit.
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
        // The first ffmpeg found must stop within 10 s.
        EXPECT_TRUE(exporttest::waitFor([&] { return !isRunning(ffmpeg.first()); }, 10'000));
        // A signal the process can handle ends the export the normal way.
        if (sig != SIGKILL) {
            EXPECT_TRUE(stagingFolders(dir.path()).isEmpty());
        }

        // The next start sweeps what a killed process left.
        std::unique_ptr<QProcess> again(startChild(dir.path(), QStringLiteral("start")));
        ASSERT_TRUE(again->waitForFinished(60'000));
        EXPECT_EQ(again->exitCode(), 0);
        EXPECT_TRUE(stagingFolders(dir.path()).isEmpty());
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("data/routereel/export-staging"))).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/ride.mp4"))));
    }
}

// Races `sweep` on a thread against 2000 calls to `create`. An iteration counts as missed if
// `create` returns nothing or the notes folder does not hold exactly one `.staging` entry.
TEST(ExportSafety, AFolderNotedWhileASweepRunsIsNoted)
{
    // The sweep at start runs on a thread of its own while the first export may already note its folder.
    QTemporaryDir dir;
    std::atomic_bool noting = true;
    std::thread sweeper([&] {
        while (noting)
            ExportStagingRecord::sweep();
    });
    int unnoted = 0;
    for (int i = 0; i < 2000; ++i) {
        const auto record = ExportStagingRecord::create(dir.filePath(QStringLiteral(".routereel-export-%1").arg(i)));
        const QStringList notes = QDir(ExportStagingRecord::folder()).entryList({QStringLiteral("*.staging")});
        unnoted += !record || notes.size() != 1;
    }
    noting = false;
    sweeper.join();
    EXPECT_EQ(unnoted, 0);
}

// Run only by the test above, in a process of its own: starts as the app does,
// then exports a ten-minute overlay until the process is ended.
TEST(ExportSafetyChild, DISABLED_ExportsUntilEnded)
{
    const QString dir = qEnvironmentVariable(childDirVariable);
    ASSERT_FALSE(dir.isEmpty());
    // Points `XDG_DATA_HOME` inside the test directory, which puts the staging records under
    // `data/routereel/export-staging`, the folder the parent checks.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
    // Runs in every mode. In "start" mode it is the only step.
    ExportShutdown::prepareProcess();
    if (qEnvironmentVariable("ROUTEREEL_EXPORT_CHILD_MODE") == QStringLiteral("start"))
        return;
    ExportQueue queue;
    const QString output = dir + QStringLiteral("/out/ride.mp4");
    if (qEnvironmentVariable("ROUTEREEL_EXPORT_CHILD_MODE") == QStringLiteral("pieces")) {
        // Ten minutes of two-second pieces of one clip, each read from its own place.
        const VideoSource clip = exporttest::sourceFor(testsupport::makeClip(dir, QStringLiteral("clip.mp4"),
                                                                             {8.0, 160, 120, 30, false}));
        QList<VideoSegment> segments;
        // 300 two-second pieces taken from 0, 2 and 4 s in turn and placed every 2 s, giving 600 s
        // in all. For example, i = 4 takes 2–4 s and places it at 8 s.
        for (int i = 0; i < 300; ++i)
            segments << testsupport::cut(clip, (i % 3) * 2.0, (i % 3) * 2.0 + 2, i * 2.0);
        queue.enqueue(exporttest::regularTask(output, {clip}, segments));
    } else {
        queue.enqueue(exporttest::overlayTask(output, 600));
    }
    // The condition is never true, so this waits until the process is ended.
    testsupport::waitFor([] { return false; }, -1, 50);
}
