#include "timelinefiltergraph.h"

#include "clipreaderkey.h"
#include "timelineconcatlist.h"
#include "timelinepieceplacement.h"
#include "media/libavinput.h"
#include "media/sdrmapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <QMap>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace routereel {

QString TimelineFilterGraphError::message() const
{
    switch (m_kind) {
    case Kind::invalidFrameRate:
        return QCoreApplication::translate("TimelineFilterGraphError", "Invalid output frame rate: %1")
            .arg(m_detail);
    case Kind::nothingToShow:
        return QCoreApplication::translate("TimelineFilterGraphError",
                                           "The video timeline has no clip that can be exported.");
    case Kind::notAbsolutePath:
        return QCoreApplication::translate("TimelineFilterGraphError", "A video path is not absolute: %1")
            .arg(m_detail);
    }
    return {};
}

bool mp4HoldsSound(const QString &name)
{
    // What MP4 players take as stored; PCM, A-law, µ-law, FLAC, Opus and Vorbis are encoded.
    static const QStringList held{QStringLiteral("aac"), QStringLiteral("mp3"), QStringLiteral("ac3"),
                                  QStringLiteral("eac3")};
    return held.contains(name);
}

namespace {

// A decimal number taking up the whole text (QString::toDouble is locale-independent).
std::optional<double> wholeNumber(const QString &text)
{
    if (text.trimmed().size() != text.size())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}


// The scale filter's options that take a picture of `source` to `to`, led by ":";
// none when its colours agree, as any option costs the scaler a pass over frames it
// would pass on. Named, not read from the frames: an untagged HD frame would be
// taken for BT.601. RGB has no matrix of its own: only the target's is named.
QString colourConversion(const VideoSource &source, const ExportColour &to)
{
    if (source.rgb)
        return QStringLiteral(":out_color_matrix=%1:out_range=%2").arg(to.scaleMatrix(), to.rangeTag());
    const ExportColour from = exportColourOf(source);
    if (from.scaleMatrix() == to.scaleMatrix() && from.fullRange == to.fullRange)
        return {};
    return QStringLiteral(":in_color_matrix=%1:in_range=%2:out_color_matrix=%3:out_range=%4")
        .arg(from.scaleMatrix(), from.rangeTag(), to.scaleMatrix(), to.rangeTag());
}

// The export's picture format: full range as "J", so that pad and the gaps' colour
// source draw black as 0 rather than 16.
QString pictureFormat(const ExportColour &colour)
{
    return colour.fullRange ? QStringLiteral("yuvj420p") : QStringLiteral("yuv420p");
}

// After a scale that converts RGB: the scaler itself must make YUV, or it passes RGB
// on and the converter ffmpeg inserts later takes BT.601.
QString madeYuv(const VideoSource &source, const ExportColour &to)
{
    return source.rgb ? QStringLiteral(",format=") + pictureFormat(to) : QString();
}

// Even, at least 2; non-finite or absurd sizes give 2 rather than undefined behaviour.
std::int64_t evenDimension(double value)
{
    if (!std::isfinite(value) || value < 4 || value > 1.0e9)
        return 2;
    auto n = std::int64_t(value);
    n -= n % 2;
    return n < 4 ? 2 : n;
}

// Scales a piece to fit inside W x H, centred on black. ffmpeg keeps the stored
// shape of the pixels when fitting: a clip with non-square pixels is scaled to
// its displayed shape (the probe's resolution, rotation applied) instead.
// The piece's colours (as mapped to SDR, for HLG and PQ) are brought to the export's.
QString fitted(const VideoSource &source, const QString &w, const QString &h, const ExportColour &to)
{
    const QString pad = QStringLiteral("pad=%1:%2:(ow-iw)/2:(oh-ih)/2").arg(w, h);
    const QString colour = colourConversion(source, to) + madeYuv(source, to);
    const QSizeF shown = source.resolution;
    if (source.pixelAspect == 1.0 || shown.isEmpty())
        return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease").arg(w, h) + colour + QLatin1Char(',')
            + pad;
    const double scale = std::min(w.toDouble() / shown.width(), h.toDouble() / shown.height());
    const auto side = [scale](double length) {
        return QString::number(std::max<std::int64_t>(1, std::llround(length * scale)));
    };
    return QStringLiteral("scale=%1:%2").arg(side(shown.width()), side(shown.height())) + colour + QLatin1Char(',')
        + pad;
}

// What a piece of `source` goes through before it is fitted: the SDR mapping of HLG and PQ.
QString sdrMapped(const VideoSource &source)
{
    const QString chain = sdrMappingFilter(transferMappedAs(source.colorTransfer, source.rgb), source.fullRange);
    return chain.isEmpty() ? chain : chain + QLatin1Char(',');
}


// Where reading starts when the file's frame times cannot be read: whole
// seconds, at least a second and two frames before the cut.
double fallbackReadStart(double sourceStart, double sourceFps)
{
    const double lead = std::max(1.0, sourceFps > 0 && std::isfinite(sourceFps) ? 2.0 / sourceFps : 1.0);
    return std::max(0.0, std::floor(sourceStart - lead));
}

// ffmpeg opens every input's decoder when it starts, and each one decodes its first
// pictures and holds them, a set for each of its threads, until its piece is read:
// memory grows with pieces times threads. Few pieces keep ffmpeg's own choice (0);
// many share a bounded number of threads, one each at least.
int decoderThreads(qsizetype pieces, const QSizeF &resolution)
{
    constexpr double budget = 48.0 * 1920 * 1080; // decoder threads times pixels, all inputs together
    const double pixels = std::max(1.0, resolution.width() * resolution.height());
    const int automatic = std::min(16, QThread::idealThreadCount() + 1);
    const double share = budget / (pixels * double(std::max<qsizetype>(1, pieces)));
    return share >= automatic ? 0 : std::max(1, int(share));
}

// How far before its place a piece's first picture may be stamped: the input's
// times are its own in microseconds, then its time base's ticks (1/600 s in phone
// clips), while the picture before lies a whole frame earlier.
double frameTolerance(const VideoSource &source)
{
    const double frame = source.fps > 0 && std::isfinite(source.fps) ? 1 / source.fps : 1.0 / 30;
    return std::clamp(frame / 2, 0.001, 0.02);
}

// The sum of `terms` as a balanced tree: ffmpeg's expressions refuse a plain sum
// of more than about a hundred terms, and a tree of them stays shallow.
QString balancedSum(const QStringList &terms)
{
    if (terms.size() == 1)
        return terms.first();
    const qsizetype half = terms.size() / 2;
    return QLatin1Char('(') + balancedSum(terms.first(half)) + QLatin1Char('+') + balancedSum(terms.sliced(half))
        + QLatin1Char(')');
}


// Each file opened once however many pieces it gives.
SourceCutFinder frameReaders()
{
    auto readers = std::make_shared<std::map<QString, std::shared_ptr<SourceFrameReader>>>();
    return [readers](const VideoSource &source, double sourceStart) -> std::optional<SourceCut> {
        const QString path = source.url.toLocalFile();
        auto &reader = (*readers)[path];
        try {
            if (!reader)
                reader = std::make_shared<SourceFrameReader>(path);
            return reader->cutAt(sourceStart);
        } catch (const std::exception &) {
            return std::nullopt; // ffmpeg reports what is wrong with the file
        }
    };
}

// Whether ffmpeg's AAC encoder takes sound laid out as `layoutName`: it refuses 22.2,
// for one, and any count without places. Asked of the encoder itself, once a layout.
bool aacTakes(const QString &layoutName)
{
    static std::mutex lock;
    static std::map<QString, bool> known;
    std::lock_guard guard(lock);
    if (const auto it = known.find(layoutName); it != known.end())
        return it->second;
    bool takes = false;
    AVChannelLayout layout{};
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (aac && av_channel_layout_from_string(&layout, layoutName.toLatin1().constData()) == 0) {
        CodecContextPtr context(avcodec_alloc_context3(aac));
        if (context && av_channel_layout_copy(&context->ch_layout, &layout) == 0) {
            context->sample_fmt = AV_SAMPLE_FMT_FLTP;
            context->sample_rate = 48000;
            context->bit_rate = 192000;
            takes = avcodec_open2(context.get(), aac, nullptr) == 0;
        }
    }
    av_channel_layout_uninit(&layout);
    known.emplace(layoutName, takes);
    return takes;
}

// What stream `sound` of a clip read whole goes through before the AAC encoder, so
// that it is heard as the preview hears it and the encoder takes it; empty for nothing.
QString encodedSoundFilter(const SoundLayout &sound)
{
    if (!sound.known())
        return {};
    if (sound.mixedByCount())
        return sound.ffmpegCountMix();
    // ffmpeg hands the encoder an unstated layout unstated, and the encoder refuses it.
    QStringList chain;
    if (!sound.stated())
        chain << QStringLiteral("channelmap=channel_layout=") + sound.name();
    if (!aacTakes(sound.name()))
        chain << QStringLiteral("aformat=channel_layouts=stereo");
    return chain.join(QLatin1Char(','));
}

// The whole clip `source` (whose file is `url`), read from its start.
TimelineFilterGraph directMode(const QUrl &url, const VideoSource &source, const QString &rate)
{
    TimelineFilterGraph g;
    g.inputArguments = clipFileInput(url);
    g.colour = exportColourOf(source);
    // "V": the picture, not a cover picture stored before it. Output frame n shows
    // the picture on screen at n frames, as a cut piece does (see there). A full
    // range picture of 10 bits or 4:2:2 keeps its range when it is made 8-bit 4:2:0
    // (8-bit 4:2:0 passes as it is). A clip may end its picture before its sound,
    // which sets the export's length: its last frame stays until the overlay frames end.
    // The frame-rate filter ends at the end of the last picture, and would drop it
    // when no output instant falls inside it (a short last picture of a variable
    // rate): it is held for two frames of either rate first. RGB is made YUV by a
    // scaler told the export's matrix (see madeYuv).
    const QString keepRange = g.colour.fullRange
        ? QStringLiteral("scale=in_range=pc:out_range=pc,format=yuv420p|yuvj420p,")
        : QString();
    const QString toYuv = source.rgb ? QStringLiteral("scale=out_color_matrix=%1:out_range=%2,format=%3,")
                                           .arg(g.colour.scaleMatrix(), g.colour.rangeTag(), pictureFormat(g.colour))
                                     : QString();
    const double fps = frameRateValue(rate);
    const double hold = std::max(2 / fps, source.fps > 0 && std::isfinite(source.fps) ? 2 / source.fps : 0.0);
    g.filterComplex = QStringLiteral("[1:V:0]") + sdrMapped(source) + keepRange + toYuv
        + QStringLiteral("tpad=stop_mode=clone:stop_duration=%2,settb=1/1000000000,setpts=PTS-1000,"
                         "fps=%1:start_time=0:round=up,tpad=stop_mode=clone:stop=-1[timelinev];")
              .arg(rate, graphSeconds(hold));
    g.videoLabel = QStringLiteral("[timelinev]");
    g.audioMap = QStringLiteral("1:a?");
    g.usesFilterGraph = false;
    g.copiesAudio = std::all_of(source.audioCodecs.begin(), source.audioCodecs.end(), mp4HoldsSound);
    if (!g.copiesAudio) {
        for (qsizetype i = 0; i < source.audioLayouts.size(); ++i) {
            if (const QString filter = encodedSoundFilter(source.audioLayouts.at(i)); !filter.isEmpty())
                g.soundFilterArguments << QStringLiteral("-filter:a:%1").arg(i) << filter;
        }
    }
    return g;
}

// What every piece's picture is brought to.
struct Canvas {
    QString w;
    QString h;
    QString rate;
    double fps = 0;
    ExportColour colour;
    QString format;
};

// Where each source piece is read from and for how long, in timeline order.
QList<PieceRead> piecesOf(const QList<VideoTimelineSnapshot::Slice> &aligned, const SourceCutFinder &findCut,
                          const Canvas &canvas)
{
    // Each clip's header read once: a clip's own path when it cannot be read.
    std::map<QString, QString> readerKeys;
    const auto readerKeyOf = [&readerKeys](const QString &path) {
        auto it = readerKeys.find(path);
        if (it == readerKeys.end()) {
            const QString key = clipReaderKey(path);
            it = readerKeys.emplace(path, key.isEmpty() ? QStringLiteral("clip:") + path : key).first;
        }
        return it->second;
    };
    std::map<QString, int> held;
    const auto heldOf = [&held](const QString &path, int stream) {
        auto it = held.find(path);
        if (it == held.end())
            it = held.emplace(path, heldPictures(path, stream, 16)).first;  // 16: HEVC's largest picture buffer
        return it->second;
    };
    QList<PieceRead> reads;
    for (qsizetype i = 0; i < aligned.size(); ++i) {
        const VideoTimelineSnapshot::Slice &piece = aligned[i];
        if (piece.isGap())
            continue;
        PieceRead read;
        read.slice = i;
        read.source = &*piece.source;
        if (const auto cut = findCut(*piece.source, piece.sourceStart)) {
            // The reader seeks just where its in point says: as early as "-ss" seeks,
            // that the decoding starts where the cut was found to decode from.
            if (cut->readFrom && *cut->readFrom - cut->seekEarlier > 0)
                read.from = *cut->readFrom - cut->seekEarlier;
            read.stream = cut->stream;
            read.joinable = cut->joinable;
            read.joinsAfresh = cut->joinsAfresh;
            read.heldAtEnd = cut->seekEarlier > 0;
            read.turn = cut->turn;
        }
        else if (const double start = fallbackReadStart(piece.sourceStart, piece.source->fps); start > 0)
            read.from = start;
        read.lead = piece.sourceStart - read.from.value_or(0);
        read.duration = piece.duration;
        // Two frames more than the piece: ffmpeg's frame-rate filter ends at the
        // input's end time and would drop the last picture when the end falls on it.
        read.readLength = read.lead + piece.duration + 2 / canvas.fps;
        read.frames = std::int64_t(std::round(piece.duration * canvas.fps));
        const QString path = piece.source->url.toLocalFile();
        read.ownInput = path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
        // Joined pieces share one chain too: what it does to the run's first clip
        // must be what each of them needs.
        if (read.joinsAfresh || read.heldAtEnd)
            read.heldPictures = heldOf(path, read.stream);
        read.readerKey = QStringList{readerKeyOf(path), sdrMapped(*read.source),
                                     fitted(*read.source, canvas.w, canvas.h, canvas.colour), read.turn, QString::number(read.stream),
                                     read.source->audioLayouts.value(0).ffmpegCountMix()}
                             .join(QLatin1Char('|'));
        reads << read;
    }
    return reads;
}

// The chains that cut the picture runs, read by inputs `firstInput` on, into their
// pieces: one for each run, returned, and one for each piece, by slice.
QStringList pictureChains(const QList<PieceRead> &reads, const QList<PieceRun> &runs, int firstInput,
                          const Canvas &canvas, QMap<qsizetype, QString> &bySlice)
{
    QStringList chains;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const PieceRun &run = runs[i];
        const QString k = QString::number(firstInput + i);
        const VideoSource &source = *reads[run.reads.first()].source;
        // Only the pictures of the pieces are made SDR and fitted, once for the run;
        // the run is then cut where its pieces lie, far apart on its time line.
        QStringList windows;
        QStringList splits;
        QString outputs;
        for (qsizetype e = 0; e < run.reads.size(); ++e) {
            const PieceRead &read = reads[run.reads[e]];
            const double tolerance = frameTolerance(*read.source);
            const double at = run.places[e];
            windows << QStringLiteral("between(t,%1,%2)").arg(graphSeconds(at - tolerance), graphSeconds(at + read.readLength));
            if (e > 0)
                splits << graphSeconds(run.places[e - 1] + run.spans[e - 1] + 1);
            const QString label = QStringLiteral("r%1p%2").arg(k).arg(e);
            outputs += QStringLiteral("[%1]").arg(label);
            // Output frame n shows the picture on screen at the cut + n frames: the
            // last one starting at or before that instant ("round=up" never takes a
            // later one). The frame-rate filter would round a start time up to the
            // input's time base (1/600 s in phone clips) and to whole microseconds,
            // so frames are counted in nanoseconds from the cut instead; a frame
            // starting within a microsecond after an instant, the precision of a
            // container's start time, counts as on screen.
            const QString shift = QString::number(saturatedInt64(std::round((at + read.lead) * 1e9) + 1000));
            if (e + 1 < run.reads.size()) {
                // The piece ends where the next piece's first picture comes, far past
                // its own end: that end is moved to half a frame after the piece's
                // last frame, so that the frame-rate filter makes exactly the piece's
                // frames, holding its last picture as long as needed (sound longer
                // than video, a cut to the very end), and then ends by itself. A
                // filter ended from behind (trim) or one that holds a picture for
                // later (tpad) keeps that picture until ffmpeg ends: memory would grow
                // by a picture per piece.
                const QString end = QString::number(
                    saturatedInt64(std::round((double(read.frames) - 0.5) / canvas.fps * 1e9)));
                bySlice[read.slice]
                    = QStringLiteral("[%1]settb=1/1000000000,setpts=min(PTS-%2\\,%3),fps=%4:start_time=0:round=up,"
                                     "setpts=N/(%4*TB),format=%5")
                          .arg(label, shift, end, canvas.rate, canvas.format);
            } else {
                // The run's last piece ends where its input ends, which may be before
                // the piece's end: its last picture is held for as long as the piece
                // reads, the frame-rate filter's last tick included, and the piece's
                // frame count stops the copies. One held picture per run.
                bySlice[read.slice]
                    = QStringLiteral("[%1]tpad=stop_mode=clone:stop_duration=%2,settb=1/1000000000,setpts=PTS-%3,"
                                     "fps=%4:start_time=0:round=up,tpad=stop_mode=clone:stop=-1,trim=end_frame=%5,"
                                     "setpts=N/(%4*TB),format=%6")
                          .arg(label, graphSeconds(read.readLength), shift, canvas.rate, QString::number(read.frames),
                               canvas.format);
            }
        }
        // The picture stream by its number: the concat reader does not tell a cover
        // picture from the pictures, and a cover stored first would be read instead.
        const int stream = run.pieceFiles ? 0 : reads[run.reads.first()].stream;
        const QString picture = stream >= 0 ? QString::number(stream) : QStringLiteral("V:0");
        QString chain = QStringLiteral("[%1:%2]select='%3',").arg(k, picture, balancedSum(windows));
        // The copies lose the clip's display matrix: its pictures are turned here, as
        // ffmpeg turns the clip's own, before anything that expects the shape shown.
        if (run.pieceFiles) {
            for (qsizetype r : run.reads) {
                if (!reads[r].turn.isEmpty()) {
                    chain += reads[r].turn + QLatin1Char(',');
                    break;
                }
            }
        }
        chain += sdrMapped(source) + fitted(source, canvas.w, canvas.h, canvas.colour) + QStringLiteral(",setsar=1");
        if (run.reads.size() > 1)
            chain += QStringLiteral(",segment=timestamps=%1").arg(splits.join(QLatin1Char('|')));
        chains << chain + outputs;
    }
    return chains;
}

// The chains that cut the sound runs, read by inputs `firstInput` on, into their
// pieces: one for each run, returned, and one for each piece, by slice.
QStringList soundChains(const QList<PieceRead> &reads, const QList<PieceRun> &runs, int firstInput,
                        QMap<qsizetype, QString> &bySlice)
{
    QStringList chains;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const PieceRun &run = runs[i];
        const QString k = QString::number(firstInput + i);
        const VideoSource &source = *reads[run.reads.first()].source;
        // Channels without places are mixed as the preview mixes them. The run is
        // made 48 kHz stereo once, as all its pieces are read alike: a piece's
        // converter would hold its resampler and mixer for the whole export.
        const QString mix = source.audioLayouts.value(0).ffmpegCountMix();
        QString chain = QStringLiteral("[%1:a]").arg(k) + (mix.isEmpty() ? QString() : mix + QLatin1Char(','))
            + QStringLiteral("aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo");
        QString outputs;
        QStringList splits;
        for (qsizetype e = 0; e < run.reads.size(); ++e) {
            const PieceRead &read = reads[run.reads[e]];
            const QString label = QStringLiteral("r%1p%2").arg(k).arg(e);
            outputs += QStringLiteral("[%1]").arg(label);
            if (e > 0)
                splits << graphSeconds(run.places[e - 1] + run.spans[e - 1] + 1);
            // The sound starts at the cut to the sample; a sound that starts
            // later in the file keeps its distance to the cut. Placed piece by
            // piece: over the run, the gaps between the reads would be filled.
            const QString from = graphSeconds(run.places[e] + read.lead);
            bySlice[read.slice]
                = QStringLiteral("[%1]atrim=start=%2:end=%3,asetpts=PTS-%2/TB,aresample=48000:async=1:first_pts=0,"
                                 "aformat=sample_fmts=fltp:channel_layouts=stereo,apad,atrim=duration=%4,"
                                 "asetpts=N/SR/TB")
                      .arg(label, from, graphSeconds(run.places[e] + run.spans[e]), graphSeconds(read.duration));
        }
        // Each sound frame goes to its own piece only: split, not copied to all of them.
        if (run.reads.size() > 1)
            chain += QStringLiteral(",asegment=timestamps=%1").arg(splits.join(QLatin1Char('|')));
        chains << chain + outputs;
    }
    return chains;
}

// The pieces and the gaps between them, each with its picture and sound, joined
// in timeline order into "[timelinev]" and "[timelinea]".
QStringList joinedSlices(const QList<VideoTimelineSnapshot::Slice> &aligned, const QMap<qsizetype, QString> &pictures,
                         const QMap<qsizetype, QString> &sounds, const Canvas &canvas)
{
    QStringList chains;
    QString concatInputs;
    for (qsizetype i = 0; i < aligned.size(); ++i) {
        const VideoTimelineSnapshot::Slice &piece = aligned[i];
        const QString d = graphSeconds(piece.duration);
        const QString v = QStringLiteral("clipv%1").arg(i);
        const QString a = QStringLiteral("clipa%1").arg(i);
        if (piece.isGap())
            chains << QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,format=%5[%6]").arg(canvas.w, canvas.h, canvas.rate, d, canvas.format, v);
        else
            chains << pictures.value(i) + QStringLiteral("[%1]").arg(v);
        if (sounds.contains(i))
            chains << sounds.value(i) + QStringLiteral("[%1]").arg(a);
        else
            chains << QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=%1[%2]").arg(d, a);
        concatInputs += QStringLiteral("[%1][%2]").arg(v, a);
    }
    // concat starts each piece where the longer of its streams ended, counted in
    // microseconds: sound rounded up by one moves every later frame, and the last
    // one then comes after the overlay's last frame and is lost. Each piece has its
    // exact frame count, so the frames are stamped by number again, rounded as
    // the overlay frames are.
    chains << concatInputs
            + QStringLiteral("concat=n=%1:v=1:a=1[timelinecat][timelinea]").arg(aligned.size());
    chains << QStringLiteral("[timelinecat]setpts=round(N/(%1*TB))[timelinev]").arg(canvas.rate);
    return chains;
}

// The clip of a timeline-less export; what is unknown of it counts as a plain SD clip.
VideoSource probedOrPlain(const QUrl &url)
{
    try {
        return VideoSource::probe(url, {});
    } catch (...) {
        return {}; // ffmpeg reports what is wrong with the file
    }
}

} // namespace

ExportColour exportColour(const std::optional<VideoTimelineSnapshot> &snapshot, const QUrl &videoURL)
{
    if (!snapshot)
        return exportColourOf(probedOrPlain(videoURL));
    const VideoSource *first = nullptr;
    double earliest = 0;
    for (const VideoSegment &segment : snapshot->segments) {
        const VideoSource *source = snapshot->sourceFor(segment.sourceID);
        if (source && (!first || segment.offset < earliest)) {
            first = source;
            earliest = segment.offset;
        }
    }
    return first ? exportColourOf(*first) : ExportColour{};
}

double frameRateValue(const QString &frameRate)
{
    QList<double> numbers;
    for (const QString &piece : frameRate.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (const auto v = wholeNumber(piece))
            numbers.append(*v);
    }
    if (numbers.size() == 2)
        return numbers[0] / numbers[1];
    if (const auto v = wholeNumber(frameRate))
        return *v;
    return 30;
}

std::optional<TimelineFilterGraph> ffmpegFilterGraph(const std::optional<VideoTimelineSnapshot> &snapshot,
                                                     const QUrl &videoURL, double width, double height,
                                                     const QString &frameRate,
                                                     std::optional<TimelineFilterGraphError> *error,
                                                     const SourceCutFinder &findCut, const QString &listFolder)
{
    auto refuse = [error](TimelineFilterGraphError e) -> std::optional<TimelineFilterGraph> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    if (error)
        error->reset();

    // The text goes into the graph as it is: only a plain rate or a ratio of whole numbers may.
    static const QRegularExpression plainRate(QStringLiteral("^[0-9]+(\\.[0-9]+)?(/[0-9]+)?$"));
    const double fps = frameRateValue(frameRate);
    if (!plainRate.match(frameRate).hasMatch() || !std::isfinite(fps) || !(fps > 0))
        return refuse({TimelineFilterGraphError::Kind::invalidFrameRate, frameRate});

    const auto relative = [](const QUrl &url) { return libavFileName(url.toLocalFile()).isEmpty(); };
    if (!snapshot) {
        if (relative(videoURL))
            return refuse({TimelineFilterGraphError::Kind::notAbsolutePath, videoURL.toLocalFile()});
        return directMode(videoURL, probedOrPlain(videoURL), frameRate);
    }
    const VideoTimelineSnapshot shifted = snapshot->shiftedToZero();
    for (const VideoSegment &segment : shifted.segments) {
        const VideoSource *source = shifted.sourceFor(segment.sourceID);
        if (source && relative(source->url))
            return refuse({TimelineFilterGraphError::Kind::notAbsolutePath, source->url.toLocalFile()});
    }
    if (shifted.singleFullSource()) {
        // Open the clip the timeline actually shows, whatever path was passed alongside;
        // non-square pixels are scaled to their displayed shape first.
        const VideoSource *whole = shifted.sourceFor(shifted.segments.first().sourceID);
        if (whole->pixelAspect == 1.0)
            return directMode(whole->url, *whole, frameRate);
    }

    const QList<VideoTimelineSnapshot::Slice> aligned = shifted.frameAlignedSlices(fps);
    if (aligned.isEmpty())
        return refuse({TimelineFilterGraphError::Kind::nothingToShow});
    if (!listFolder.isEmpty() && !QDir::isAbsolutePath(listFolder))
        return refuse({TimelineFilterGraphError::Kind::notAbsolutePath, listFolder});

    TimelineFilterGraph g;
    g.colour = exportColour(shifted, videoURL);
    const Canvas canvas{QString::number(evenDimension(width)), QString::number(evenDimension(height)), frameRate, fps,
                        g.colour, pictureFormat(g.colour)};
    // Placement: values in, values out.
    const QList<PieceRead> reads = piecesOf(aligned, findCut ? findCut : frameReaders(), canvas);
    const std::optional<qsizetype> runLimit = listFolder.isEmpty() ? std::optional(maxInlineRun) : std::nullopt;
    const QList<PieceRun> pictureRuns = placedRuns(reads, runLimit, false, !listFolder.isEmpty());
    const QList<PieceRun> soundRuns = placedRuns(reads, runLimit, true, false);

    // The inputs and their lists.
    g.inputArguments << QStringLiteral("-copyts");  // the runs' own times place every piece
    for (const PieceRun &run : pictureRuns) {
        const QSizeF resolution = reads[run.reads.first()].source->resolution;
        if (const int threads = decoderThreads(pictureRuns.size(), resolution); threads > 0)
            g.inputArguments << QStringLiteral("-threads") << QString::number(threads);
        g.inputArguments << concatInput(reads, run, true, listFolder, g.readLists);
    }
    for (const PieceRun &run : soundRuns)
        g.inputArguments << concatInput(reads, run, false, listFolder, g.readLists);

    // The chains.
    QMap<qsizetype, QString> pictures;  // by slice
    QMap<qsizetype, QString> sounds;
    QStringList chains = pictureChains(reads, pictureRuns, 1, canvas, pictures);
    chains << soundChains(reads, soundRuns, 1 + int(pictureRuns.size()), sounds);
    chains << joinedSlices(aligned, pictures, sounds, canvas);
    g.filterComplex = chains.join(QLatin1Char(';')) + QLatin1Char(';');
    g.videoLabel = QStringLiteral("[timelinev]");
    g.audioMap = QStringLiteral("[timelinea]");
    g.usesFilterGraph = true;
    return g;
}

} // namespace routereel
