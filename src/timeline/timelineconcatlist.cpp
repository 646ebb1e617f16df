/*
 * Builds the ffmpeg input arguments that read one run of timeline pieces: a single plain piece
 * opens its clip with a seek and a length, and any other run gets an ffconcat list that sets each
 * piece at its place on the run's time line. Without a folder the list is passed inline; otherwise
 * its text and path go into `lists`, and the input names that path. Picture runs cut into piece
 * files list those copies by name, with an in point for each.
 */
#include "timelineconcatlist.h"

#include "media/libavinput.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace routereel {

QStringList clipFileInput(const QUrl &url)
{
    // The whitelist limits this input to the file protocol.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"),
            libavFileName(url.toLocalFile())};
}

QString graphSeconds(double value)
{
    // Fixed notation with nine decimals, so no exponent form ever reaches a filter option.
    return QString::number(value, 'f', 9);
}

namespace {

// A text as the concat reader's file directive quotes it.
QString quotedForList(const QString &text)
{
    QString quoted = text;
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QStringList concatInput(const QList<PieceRead> &reads, const PieceRun &run, bool pictures, const QString &folder,
                        QList<TimelineFilterGraph::ReadList> &lists)
{
    // A plain run has one piece: -ss is given only when the piece starts past the file's
    // beginning, then it is read for readPast seconds.
    if (run.plain) {
        const PieceRead &read = reads[run.reads.first()];
        QStringList arguments;
        if (read.from)
            arguments << QStringLiteral("-ss") << graphSeconds(*read.from);
        return arguments << QStringLiteral("-t") << graphSeconds(readPast(read, pictures)) << clipFileInput(read.source->url);
    }
    // Copies are listed only for pictures, only for runs cut into piece files, and only when there
    // is a folder to hold them.
    const bool copies = pictures && run.pieceFiles && !folder.isEmpty();
    const QString clip = reads[run.reads.first()].source->url.toLocalFile();
    const bool oneClip = std::all_of(run.reads.begin(), run.reads.end(),
                                     [&](qsizetype r) { return reads[r].source->url.toLocalFile() == clip; });
    TimelineFilterGraph::ReadList read;
    // Numbered after the lists made so far, so the first one is pieces-1.ffconcat.
    read.path = QDir(folder).filePath(QStringLiteral("pieces-%1.ffconcat").arg(lists.size() + 1));
    read.clip = oneClip ? clip : QString();
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (qsizetype e = 0; e < run.reads.size(); ++e) {
        const PieceRead &piece = reads[run.reads[e]];
        const double base = piece.source->startTime + piece.from.value_or(0);
        const double out = readPast(piece, pictures);
        // Each entry lasts until the next piece's place, which keeps every piece at its run
        // position: places 0 and 10 with spans 3 and 4 give durations 10 and 4.
        const double next = e + 1 < run.reads.size() ? run.places[e + 1] - run.places[e] : run.spans[e];
        const QString duration = QStringLiteral("duration %1\n").arg(QString::number(next, 'f', 6));
        const QString inpoint
            = QStringLiteral("inpoint %1\n").arg(QString::number(double(inpointMicros(piece)) / 1e6, 'f', 6));
        if (copies) {
            // The copy ends where its pictures are all out of the decoder; its in
            // point is always given, as its own first time is not the clip's.
            const PieceFile file{QDir(folder).filePath(QStringLiteral("pieces-%1-%2.nut").arg(lists.size() + 1).arg(e)),
                                 inpointMicros(piece), std::llround((base + piece.readLength) * 1e6)};
            read.pieces << file;
            // A negative stream leaves the list's stream as it was.
            if (piece.stream >= 0)
                read.stream = piece.stream;
            // Named beside the list, which the reader reads them from: the folder's
            // own name may hold a line break, which no list line can.
            list += QStringLiteral("file %1\n").arg(quotedForList(QFileInfo(file.path).fileName())) + inpoint
                + duration;
            continue;
        }
        list += QStringLiteral("file %1\n").arg(quotedForList(libavFileName(piece.source->url.toLocalFile())));
        // A piece with no start offset reads from the file's start, so it needs no in point.
        if (piece.from)
            list += inpoint;
        list += QStringLiteral("outpoint %1\n").arg(QString::number(base + out, 'f', 6)) + duration;
    }
    // -safe 0 lets the list name any path, and -auto_convert 0 passes packets on as the clips
    // store them.
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                          QStringLiteral("-auto_convert"), QStringLiteral("0"), QStringLiteral("-protocol_whitelist")};
    // With no folder the list becomes a base64 data URL, so the data protocol must be allowed as
    // well.
    if (folder.isEmpty())
        return arguments << QStringLiteral("data,file") << QStringLiteral("-i")
                         << QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(list.toUtf8().toBase64());
    read.text = list;
    lists << read;
    return arguments << QStringLiteral("file") << QStringLiteral("-i") << libavFileName(read.path);
}

} // namespace routereel
