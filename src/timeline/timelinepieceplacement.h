#pragma once

#include "media/videosource.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace routereel {

// One source piece as an input reads it: from `from` (the whole file when none),
// the cut `lead` seconds later, `readLength` seconds of pictures from there.
struct PieceRead {
    qsizetype slice = 0;  // in the frame-aligned list
    const VideoSource *source = nullptr;
    std::optional<double> from;
    double lead = 0;
    double duration = 0;
    double readLength = 0;
    std::int64_t frames = 0;
    int stream = -1; // the file's picture stream, when known
    bool joinable = true;  // see SourceCut
    bool joinsAfresh = false;
    QString turn;
    // Pieces with the same key may share a reader: those of one clip, or of clips
    // whose packets one decoder takes alike (clipReaderKey).
    QString readerKey;
    // A line break in the clip's path: the reader's list, read line by line, cannot name it.
    bool ownInput = false;
    // Pictures the clip's decoder may hold back (see heldPictures); known for pieces that join afresh.
    int heldPictures = 16;
    // The clip's reordered pictures come without presentation times in its index
    // (MPEG-TS with B-frames): those its decoder holds at the file's end are lost
    // when another piece follows in the same reader.
    bool heldAtEnd = false;
};

// The in point the concat reader is given for `read`, in microseconds: where its
// file is read from, or the file's start, which the reader takes without one.
std::int64_t inpointMicros(const PieceRead &read);

// Pieces that one ffmpeg input reads one after the other, in timeline order,
// through ffmpeg's concat reader: only one file and one decoder are open at a time,
// however many pieces and clips there are. An input per piece or per clip would
// hold a decoder, its first pictures and the file's index for the whole export.
struct PieceRun {
    QList<qsizetype> reads;  // into the piece list
    QList<double> places;    // where each piece's `from` lies on the run's time line
    QList<double> spans;     // seconds each piece's entry reads past `from`
    bool plain = false;      // one piece the reader cannot join, read as a file of its own
    // Pictures read from copies of the pieces that start the decoder afresh (see
    // PieceFile): all of the run's, as the reader takes every file's times in the
    // time base of its first.
    bool pieceFiles = false;
};

// Pieces an input takes when its list goes to ffmpeg inline, as one argument,
// which the system caps at 128 KiB. A list in a file takes any number.
constexpr qsizetype maxInlineRun = 400;

// The concat reader ends a piece's file at the first packet of any stream at its
// out point: pictures read past their end by what the file stores of the sound
// ahead of them, sound by what it stores of the pictures.
constexpr double picturesPastEnd = 1.0;
constexpr double soundPastEnd = 1.5;

// How far past `from` a piece's pictures, or its sound, are read.
double readPast(const PieceRead &read, bool pictures);

// Splits the pieces into runs: by reader key in timeline order, at most `limit`
// pieces each; sound runs only for clips with sound. Places each piece on its run's
// time line far enough from its neighbours that no picture or sound of one, read
// from its keyframe before or past its end, lies among another's. Pieces that join
// only afresh join when their pictures may be copied (`pieceFiles`), with those of
// their own clip only; their sound is read from the clip as any other piece's.
QList<PieceRun> placedRuns(const QList<PieceRead> &reads, std::optional<qsizetype> limit, bool sound,
                           bool pieceFiles);

} // namespace routereel
