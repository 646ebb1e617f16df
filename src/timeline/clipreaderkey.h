#pragma once

#include <QString>

namespace routereel {

// What one reader and decoder of a clip's packets (ffmpeg's concat reader) must
// find the same in another clip to read its pieces next, as if they were the
// first clip's: every stream's kind, codec, profile, shape, frame rate, sound
// layout, time base (the reader keeps the first file's) and parameter sets (the
// decoder keeps the first file's), but for MPEG-TS, whose parameter sets come
// with its keyframes. Empty when the file's header cannot be read or, in other
// containers, its pictures carry their parameter sets among them, which could
// change unseen: such a clip is read by a reader of its own. Reads the header
// only, and of MPEG-TS, which has none to speak of, its first packets.
QString clipReaderKey(const QString &path);

// How many pictures the decoder of picture stream `stream` of the clip at `path`
// may hold back for reordering, as its parameter sets state; `fallback` when the
// header or the decoder cannot tell.
int heldPictures(const QString &path, int stream, int fallback);

} // namespace routereel
