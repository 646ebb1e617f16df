#include "support/clipgenerator.h"

#include "timeline/clipreaderkey.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace routereel;
using testsupport::ClipSpec;

// MPEG-TS clips of one kind share a key whatever their parameter sets; any shape
// of their streams that one decoder and chain could not take alike parts them,
// though their header tells none of it.
TEST(ClipReaderKey, MpegTsClipsShareAKeyOnlyWhenTheirStreamsAgree)
{
    QTemporaryDir dir;
    const auto made = [&](const QString &name, ClipSpec spec) {
        spec.seconds = 1;
        return testsupport::makeClip(dir.path(), name, spec);
    };
    const QString first = made(QStringLiteral("first.ts"), {});
    const QString key = clipReaderKey(first);
    ASSERT_FALSE(key.isEmpty());
    // Other pictures, other parameter sets (more references, keyframes twice as often).
    const QString same = dir.filePath(QStringLiteral("same.ts"));
    ASSERT_TRUE(testsupport::runFfmpeg(
        QStringLiteral("-f lavfi -i color=c=blue:s=320x240:r=30:d=1 -f lavfi -i sine=sample_rate=48000:duration=1 "
                       "-c:v libx264 -preset ultrafast -x264-params ref=3:keyint=15 -pix_fmt yuv420p -c:a aac -shortest")
            .split(QLatin1Char(' '))
        << same));
    EXPECT_EQ(clipReaderKey(same), key);
    const QString otherRate = testsupport::makeClipWithSound(dir.path(), QStringLiteral("rate.ts"),
                                                             {.color = Qt::red}, QStringLiteral("30"), 1, 44100);
    for (const QString &other : {made(QStringLiteral("small.ts"), {.width = 160, .height = 120}),
                                 made(QStringLiteral("slow.ts"), {.fps = 25}),
                                 made(QStringLiteral("mute.ts"), {.audio = false}), otherRate}) {
        ASSERT_FALSE(other.isEmpty());
        const QString otherKey = clipReaderKey(other);
        EXPECT_FALSE(otherKey.isEmpty()) << other.toStdString();
        EXPECT_NE(otherKey, key) << other.toStdString();
    }
}
