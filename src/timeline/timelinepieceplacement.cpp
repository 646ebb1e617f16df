#include "timelinepieceplacement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace routereel {

std::int64_t inpointMicros(const PieceRead &read)
{
    return std::llround((read.source->startTime + read.from.value_or(0)) * 1e6);
}

double readPast(const PieceRead &read, bool pictures)
{
    return pictures ? read.readLength + picturesPastEnd : read.lead + read.duration + soundPastEnd;
}

namespace {

// How far past `from` both are read.
double spanOf(const PieceRead &read)
{
    return std::max(readPast(read, true), readPast(read, false));
}

// Whether a piece of `read` whose decoder holds pictures back at the file's end
// (a copy, or see PieceRead::heldAtEnd) ends so near its clip's end that too few
// packets follow it to push them out: the next piece's fresh start would drop them.
bool endsNearClipEnd(const PieceRead &read)
{
    const VideoSource &source = *read.source;
    const double frame = source.fps > 0 && std::isfinite(source.fps) ? 1 / source.fps : 1.0 / 30;
    return read.from.value_or(0) + read.readLength + (read.heldPictures + 1) * frame >= source.duration;
}

} // namespace

QList<PieceRun> placedRuns(const QList<PieceRead> &reads, std::optional<qsizetype> limit, bool sound,
                           bool pieceFiles)
{
    // A clip with a piece that joins only afresh has all its pictures read from
    // copies, as the reader takes every file's times in the time base of its first.
    std::set<QString> copiedClips;
    for (const PieceRead &read : reads) {
        if (!sound && pieceFiles && !read.joinable && read.joinsAfresh)
            copiedClips.insert(read.source->url.toLocalFile());
    }
    QList<PieceRun> runs;
    std::map<QString, qsizetype> open;  // reader key to its run being filled
    for (qsizetype r = 0; r < reads.size(); ++r) {
        const VideoSource &source = *reads[r].source;
        if (sound && !source.hasAudio)
            continue;
        const PieceRead &read = reads[r];
        const bool afresh = !read.joinable && read.joinsAfresh && (sound || pieceFiles);
        if ((!read.joinable && !afresh) || read.ownInput) {
            // Times of its own: the file's, kept by "-copyts".
            runs.append(PieceRun{{r}, {double(inpointMicros(read)) / 1e6}, {std::round(spanOf(read) * 1e6) / 1e6}, true});
            continue;
        }
        const bool copied = copiedClips.count(source.url.toLocalFile()) > 0;
        const QString key = copied ? QStringLiteral("copies:") + source.url.toLocalFile() : read.readerKey;
        auto it = open.find(key);
        if (it == open.end() || (limit && runs[it->second].reads.size() >= *limit))
            it = open.insert_or_assign(key, runs.size()).first, runs.append(PieceRun{});
        PieceRun &run = runs[it->second];
        const double span = spanOf(read);
        // A keyframe lies at most the clip's length before `from`.
        const double gap = std::ceil(std::max(0.0, source.duration) + 2);
        double at = 0;
        if (!run.reads.isEmpty()) {
            // The reader moves a file's times by the piece's place less its in point,
            // rounded to the stream's time base (1/600 s in phone clips): a picture
            // could come a fraction of a millisecond late and miss its frame. A
            // whole number of seconds is exact in every time base.
            const std::int64_t inpoint = inpointMicros(read);
            const std::int64_t least = std::llround((run.places.last() + run.spans.last() + gap) * 1e6);
            const std::int64_t wholeSeconds = (least - inpoint + 999'999) / 1'000'000;
            at = double(inpoint + wholeSeconds * 1'000'000) / 1e6;
        }
        run.reads << r;
        run.places << at;
        run.spans << std::round(span * 1e6) / 1e6;
        run.pieceFiles = run.pieceFiles || copied;
        if ((copied || (read.heldAtEnd && !sound)) && endsNearClipEnd(read))
            open.erase(it);
    }
    return runs;
}

} // namespace routereel
