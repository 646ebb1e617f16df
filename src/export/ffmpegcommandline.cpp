/*
 * Builds the ffmpeg command for an export: the pipe pixel format, the filter graph, the argument
 * list and the read lists that go with it. `command` decides between two paths. In the regular
 * path, `ffmpegFilterGraph` builds the source timeline and the piped frames are overlaid on it. In
 * the other path, the piped frames alone are encoded. The returned Command keeps the graph and the
 * lists. The caller writes them to disk with `writeFilterScript` and `writePieceFiles` before
 * ffmpeg runs. Afterwards it uses `withClipNames` and `inputErrorPrefixes` to read ffmpeg's error
 * lines.
 */
#include "ffmpegcommandline.h"

#include "exportbitrate.h"
#include "exporttask.h"

#include "media/libavinput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace routereel {

namespace {

// The shortest text that reads back as the same number, with a full stop in every locale.
QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool FFmpegCommandLine::readsSourceVideo(const ExportTask &task)
{
    // Only the regular mode with a source URL reads video; any other task encodes the piped frames
    // alone.
    return task.compositionMode == CompositionMode::regular && !task.videoURL.isEmpty();
}

ExportColour FFmpegCommandLine::overlayColour(const ExportTask &task)
{
    // Without a source video, a default-constructed ExportColour is returned.
    if (!readsSourceVideo(task))
        return {};
    return exportColour(task.videoTimeline, task.videoURL);
}

namespace {

// What the frames-only graph must still do to the frames: resize them.
bool resizesFrames(double outputScale, int canvasWidth, int canvasHeight)
{
    // Shrinking, or an odd canvas side that must be evened for 4:2:0, both mean a scale filter is
    // still needed.
    return outputScale < 1 || canvasWidth % 2 != 0 || canvasHeight % 2 != 0;
}

QString regularFilterGraph(const TimelineFilterGraph &timeline, const PipeFrame &frame, double outputScale,
                           int canvasWidth, int canvasHeight)
{
    // The frames come as yuva420p, so the format filter has nothing to convert.
    QString graph = timeline.filterComplex;
    const QString video = timeline.videoLabel;
    if (!frame.tiled()) {
        // An untiled frame is laid whole at its canvas offset; shortest=1 ends the output with the
        // shorter of the two streams.
        graph += QStringLiteral("[0:v]format=yuva420p[ov];") + video
            + QStringLiteral("[ov]overlay=%1:%2:shortest=1:alpha=straight").arg(frame.x).arg(frame.y);
    } else {
        // Each tile is cut from the packed frame (no copy) and laid at its place in
        // turn. Without repeatlast an overlay keeps no reference to the frame it
        // passes on, so the next one blends into it in place instead of copying it
        // whole; with shortest=1 the picture is the same.
        const qsizetype n = frame.tiles.size();
        // With a single tile there is nothing to split, so the crop reads [0:v] directly.
        if (n > 1) {
            graph += QStringLiteral("[0:v]split=%1").arg(n);
            for (qsizetype k = 0; k < n; ++k)
                graph += QStringLiteral("[s%1]").arg(k);
            graph += QLatin1Char(';');
        }
        // Each tile is cropped from its packed position at its canvas size; exact=1 keeps the crop
        // at those exact coordinates.
        for (qsizetype k = 0; k < n; ++k) {
            const PipeTile &tile = frame.tiles.at(k);
            graph += (n > 1 ? QStringLiteral("[s%1]").arg(k) : QStringLiteral("[0:v]"))
                + QStringLiteral("crop=%1:%2:%3:%4:exact=1[p%5];")
                      .arg(tile.canvas.width())
                      .arg(tile.canvas.height())
                      .arg(tile.packed.x())
                      .arg(tile.packed.y())
                      .arg(k);
        }
        for (qsizetype k = 0; k < n; ++k) {
            const PipeTile &tile = frame.tiles.at(k);
            // The overlays form a chain: tile 0 goes on the timeline video, and each later tile
            // goes on the previous result [m(k-1)]. The last overlay gets no label, so the scale
            // and [out] attach to it.
            graph += (k == 0 ? video : QStringLiteral("[m%1]").arg(k - 1))
                + QStringLiteral("[p%1]overlay=%2:%3:shortest=1:repeatlast=0:alpha=straight")
                      .arg(k)
                      .arg(tile.canvas.x())
                      .arg(tile.canvas.y());
            if (k + 1 < n)
                graph += QStringLiteral("[m%1];").arg(k);
        }
    }
    // The scale joins the last filter with a comma. For example, at outputScale 0.5 a 1920x1080
    // canvas becomes trunc(1920*0.5/2)*2 = 960 by 540.
    if (outputScale < 1) {
        const QString s = number(outputScale);
        graph += QStringLiteral(",scale=trunc(iw*%1/2)*2:trunc(ih*%1/2)*2").arg(s);
    } else if (canvasWidth % 2 != 0 || canvasHeight % 2 != 0) {
        // 4:2:0 H.264 needs even sides.
        graph += QStringLiteral(",scale=trunc(iw/2)*2:trunc(ih/2)*2");
    }
    // [out] is the label that the -map argument in command selects.
    return graph + QStringLiteral("[out]");
}

QString overlayFilterGraph(double outputScale, int canvasWidth, int canvasHeight, FFmpegCommandLine::PipeFormat format)
{
    // pipeFormat picks yuv420p only when no resize is needed, so the frames pass straight through
    // and only the sample aspect ratio is set.
    if (format == FFmpegCommandLine::PipeFormat::yuv420p)
        return QStringLiteral("[0:v]setsar=1[out]");
    // Any other pipe format is converted to limited-range BT.709 yuv420p, with the even-side or
    // shrink sizes folded into the same scale filter.
    QString graph = QStringLiteral("[0:v]scale=");
    if (outputScale < 1) {
        const QString s = number(outputScale);
        graph += QStringLiteral("w=trunc(iw*%1/2)*2:h=trunc(ih*%1/2)*2:").arg(s);
    } else if (canvasWidth % 2 != 0 || canvasHeight % 2 != 0) {
        graph += QStringLiteral("w=trunc(iw/2)*2:h=trunc(ih/2)*2:");
    }
    return graph + QStringLiteral("out_color_matrix=bt709:out_range=tv,format=yuv420p,setsar=1[out]");
}

} // namespace

QString FFmpegCommandLine::pixelFormatName(PipeFormat format)
{
    switch (format) {
    case PipeFormat::yuva420p:
        return QStringLiteral("yuva420p");
    case PipeFormat::yuv420p:
        return QStringLiteral("yuv420p");
    case PipeFormat::bgra:
        break;
    }
    // bgra, and any value outside the enumeration, give "bgra".
    return QStringLiteral("bgra");
}

FFmpegCommandLine::PipeFormat FFmpegCommandLine::pipeFormat(const ExportTask &task)
{
    // The regular graph overlays with alpha=straight, so the frames arrive with an alpha plane.
    if (readsSourceVideo(task))
        return PipeFormat::yuva420p;
    const PipeFrame frame = PipeFrame::forTask(task);
    // Only full, uncompacted overlay frames that need no resize can be sent already in the
    // encoder's format.
    if (task.compositionMode == CompositionMode::overlay && !frame.compact
        && !resizesFrames(task.outputScale, frame.width, frame.height))
        return PipeFormat::yuv420p;
    return PipeFormat::bgra;
}

std::optional<QString> FFmpegCommandLine::Command::writeFilterScript() const
{
    // Each file is truncated and written whole. A failure returns a translated message naming the
    // path, and no later file is written.
    const auto write = [](const QString &path, const QString &content) -> std::optional<QString> {
        QFile file(path);
        const QByteArray text = content.toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
            return QCoreApplication::translate("VideoExporter", "Could not write the filter graph to %1: %2")
                .arg(path, file.errorString());
        return std::nullopt;
    };
    // The read lists are written before the graph that names them.
    for (const TimelineFilterGraph::ReadList &list : readLists) {
        if (auto unwritten = write(list.path, list.text))
            return unwritten;
    }
    return write(filterScriptPath, filterGraph);
}

PieceFileWriter::Result FFmpegCommandLine::Command::writePieceFiles(const std::function<bool()> &cancelled) const
{
    for (const TimelineFilterGraph::ReadList &list : readLists) {
        // Lists without pieces need no copies, so they are skipped.
        if (list.pieces.isEmpty())
            continue;
        // The first result other than written is returned at once, including a cancel. When every
        // list is written, the default-constructed Result is returned.
        if (PieceFileWriter::Result result = PieceFileWriter::write(list.clip, list.stream, list.pieces, cancelled);
            result.outcome != PieceFileWriter::Outcome::written)
            return result;
    }
    return {};
}

QString FFmpegCommandLine::Command::withClipNames(QString text) const
{
    // Messages that name a read list or one of its piece copies are rewritten to name the user's
    // clip instead.
    for (const TimelineFilterGraph::ReadList &list : readLists) {
        if (list.clip.isEmpty())
            continue;  // a list of several clips: what it says is its own
        const QString clip = libavFileName(list.clip);
        text.replace(libavFileName(list.path) + QStringLiteral(": "), clip + QStringLiteral(": "));
        // The concat reader names a file it cannot open in quotes.
        for (const PieceFile &piece : list.pieces)
            text.replace(libavFileName(piece.path), clip);
    }
    return text;
}

QStringList FFmpegCommandLine::Command::inputErrorPrefixes() const
{
    QStringList prefixes;
    // Every argument that follows a -i gives an "input: " prefix, the pipe:0 input included. A -i
    // that is the last argument is ignored.
    for (qsizetype k = 0; k + 1 < arguments.size(); ++k) {
        if (arguments.at(k) == QLatin1String("-i"))
            prefixes << arguments.at(k + 1) + QStringLiteral(": ");
    }
    prefixes.removeDuplicates();  // a clip cut into many pieces is opened once for each
    return prefixes;
}

std::optional<FFmpegCommandLine::Command> FFmpegCommandLine::command(const ExportTask &task, const QString &frameRate,
                                                                     const QString &outputPath,
                                                                     const QString &filterScriptPath,
                                                                     std::optional<TimelineFilterGraphError> *error)
{
    // This overload derives the frame layout from the task itself.
    return command(task, PipeFrame::forTask(task), frameRate, outputPath, filterScriptPath, error);
}

std::optional<FFmpegCommandLine::Command> FFmpegCommandLine::command(const ExportTask &task, const PipeFrame &frame,
                                                                     const QString &frameRate,
                                                                     const QString &outputPath,
                                                                     const QString &filterScriptPath,
                                                                     std::optional<TimelineFilterGraphError> *error)
{
    const QString outputName = libavFileName(outputPath);
    const QString scriptName = libavFileName(filterScriptPath);
    // An output or script path that libavFileName cannot name (an empty result) stops the build.
    // It is reported as notAbsolutePath carrying the raw path.
    for (const auto &[name, path] : {std::pair(outputName, outputPath), std::pair(scriptName, filterScriptPath)}) {
        if (name.isEmpty()) {
            if (error)
                *error = TimelineFilterGraphError(TimelineFilterGraphError::Kind::notAbsolutePath, path);
            return std::nullopt;
        }
    }
    // The resolution is truncated to whole pixels, and these sizes feed both the graph and the bit
    // rate.
    const int width = static_cast<int>(task.videoResolution.width());
    const int height = static_cast<int>(task.videoResolution.height());
    const bool regular = readsSourceVideo(task);
    const PipeFormat format = pipeFormat(task);

    std::optional<TimelineFilterGraph> timeline;
    if (regular) {
        // The script's folder is handed to the timeline builder, which places its read lists
        // there.
        timeline = ffmpegFilterGraph(task.videoTimeline, task.videoURL, width, height, frameRate, error, {},
                                     QFileInfo(filterScriptPath).absolutePath());
        if (!timeline)
            return std::nullopt;
    }

    // Errors only: a failure is reported by ffmpeg's last lines, which must not be
    // its banner, progress or encoder statistics.
    QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y"),        QStringLiteral("-threads"),
                     QStringLiteral("0"),         QStringLiteral("-f"),
                     QStringLiteral("rawvideo"),  QStringLiteral("-pix_fmt"),
                     pixelFormatName(format),      QStringLiteral("-s"),
                     QStringLiteral("%1x%2").arg(frame.sentSize().width()).arg(frame.sentSize().height()),
                     QStringLiteral("-r"),        frameRate,
                     QStringLiteral("-i"),        QStringLiteral("pipe:0")};
    // The timeline's inputs follow the pipe, so the pipe stays input 0, which is the [0:v] used in
    // the graphs.
    if (regular)
        args << timeline->inputArguments;

    const QString graph = regular ? regularFilterGraph(*timeline, frame, task.outputScale, width, height)
                                  : overlayFilterGraph(task.outputScale, width, height, format);
    // The graph is read from the script file. The second -r sets the output rate, separate from
    // the input rate given earlier.
    args << QStringLiteral("-filter_complex_script") << scriptName << QStringLiteral("-map") << QStringLiteral("[out]")
         << QStringLiteral("-r") << frameRate;
    // Overlay-only exports carry no audio.
    if (regular)
        args << QStringLiteral("-map") << timeline->audioMap;
    else
        args << QStringLiteral("-an");

    const std::int64_t bitRate = targetBitRate(task.compositionMode, width, height, task.videoBitRate,
                                               task.outputScale, task.compressionFactor);
    // For example, a target of 8,000,000 gives -maxrate 9,600,000 and -bufsize 16,000,000.
    const auto maxRate = static_cast<std::int64_t>(static_cast<double>(bitRate) * 1.2);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("medium") << QStringLiteral("-b:v") << QString::number(bitRate)
         << QStringLiteral("-maxrate") << QString::number(maxRate) << QStringLiteral("-bufsize")
         << QString::number(2 * bitRate);

    if (regular) {
        // Audio is copied when the timeline allows it. Otherwise it is re-encoded as AAC at 192
        // kb/s, with the timeline's sound filters.
        if (timeline->copiesAudio)
            args << QStringLiteral("-c:a") << QStringLiteral("copy");
        else
            args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                 << QStringLiteral("192000") << timeline->soundFilterArguments;
        // The overlays were converted with these colours and the pieces brought to them.
        args << timeline->colour.outputArguments();
    } else {
        // The overlay-only output is tagged as BT.709 limited range. The same colour description
        // is also written into the H.264 stream itself by the h264_metadata bitstream filter.
        args << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-color_primaries")
             << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("iec61966-2-1")
             << QStringLiteral("-color_range") << QStringLiteral("tv") << QStringLiteral("-bsf:v")
             << QStringLiteral("h264_metadata=colour_primaries=1:transfer_characteristics=13:matrix_coefficients=1:"
                               "video_full_range_flag=0");
    }
    // Progress goes to standard output, so the encoder's error lines stay on standard error.
    args << QStringLiteral("-progress") << QStringLiteral("pipe:1") << outputName;
    // The read lists travel with the command only in the regular path, where the timeline made
    // them.
    return Command{args, graph, filterScriptPath, regular ? timeline->readLists : QList<TimelineFilterGraph::ReadList>{}};
}

} // namespace routereel
