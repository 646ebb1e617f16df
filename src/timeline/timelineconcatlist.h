#pragma once

#include "timelinefiltergraph.h"
#include "timelinepieceplacement.h"

#include <QStringList>
#include <QUrl>

namespace routereel {

// "%.9f" in the C locale whatever the process locale is.
QString graphSeconds(double value);

// The arguments that open one clip as a plain file.
QStringList clipFileInput(const QUrl &url);

// The input that reads `run`: its list in a file of `lists` in `folder`, else
// handed inline. In and out points count from the file's own first timestamp, as
// "-ss" does. A run's clips are read alike: their packets go to the decoder as
// the clips store them, not through the reader's conversions, which would report
// a read error as invalid data. The list names its clip only when it reads one.
QStringList concatInput(const QList<PieceRead> &reads, const PieceRun &run, bool pictures, const QString &folder,
                        QList<TimelineFilterGraph::ReadList> &lists);

} // namespace routereel
