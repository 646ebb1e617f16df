/*
 * Tests StderrAccumulator, which turns error output read as bytes into text, and StderrReader,
 * which drains a pipe into an accumulator shared with the caller. The accumulator keeps a rolling
 * 4096-character buffer that never starts on half a surrogate pair. It decodes UTF-8 across any
 * split between reads and holds back an incomplete sequence until finish(). It gives a tail of
 * recent pieces, and it remembers the first line starting with a prefix given to its constructor
 * after that line has left the buffer.
 */
#include "export/stderraccumulator.h"
#include "export/stderrreader.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace routereel;

TEST(StderrAccumulator, KeepsTheLast4096Characters)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QChar(u'a' + i % 26);
    StderrAccumulator big;
    big.append(text);
    EXPECT_EQ(big.buffer(), text.right(4096));

    StderrAccumulator exact;
    exact.append(text.left(4096));
    EXPECT_EQ(exact.buffer(), text.left(4096));
    // At exactly 4096 characters nothing is cut; one more character pushes out only the first,
    // leaving characters 1 to 4095 followed by "!".
    exact.append(QStringLiteral("!"));
    EXPECT_EQ(exact.buffer(), text.mid(1, 4095) + QStringLiteral("!"));

    // the cut never leaves half a surrogate pair behind
    StderrAccumulator pairs;
    QString emoji;
    for (int i = 0; i < 3000; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x8E\xAC");
    // Each repetition is a surrogate pair, so 3000 of them plus "x" make 6001 units. The last 4096
    // would start at index 1905, a low surrogate, so that unit is dropped too and 4095 remain,
    // starting on a high surrogate.
    pairs.append(emoji + QStringLiteral("x"));
    EXPECT_TRUE(pairs.buffer().front().isHighSurrogate());
    EXPECT_EQ(pairs.buffer().size(), 4095);
}

TEST(StderrAccumulator, TailIsTheLastTenPieces)
{
    QString fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen += QStringLiteral("line %1\n").arg(i);
    QString lastNine;
    for (int i = 7; i <= 15; ++i)
        lastNine += QStringLiteral("line %1\n").arg(i);
    // A 900-character line is kept whole when it is among the last ten; no line is left out.
    const QString banner = QStringLiteral("[libx264 @ 0x1] 264 - core 164 - options: ") + QString(900, u'x');
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // In "beyond the buffer", 5000 y's plus "\nend" make 5004 characters; cutting to 4096 leaves
    // 4092 y's and "\nend". In "dropped pictures" the decoder complaints and the repeat note after
    // them are left out, so only the trailer error and its own repeat note remain.
    const QList<Case> cases = {
        {"two lines", QStringLiteral("a\nb\n"), QStringLiteral("a\nb\n")},
        {"fifteen lines", fifteen, lastNine},
        {"no newline at the end", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"),
         QStringLiteral("2\n3\n4\n5\n6\n7\n8\n9\n10\n11")},
        {"progress pieces are not split", QStringLiteral("frame=  1\rframe=  2\rError opening output\n"),
         QStringLiteral("frame=  1\rframe=  2\rError opening output\n")},
        {"long lines", banner + QStringLiteral("\nNo space left on device\n"),
         banner + QStringLiteral("\nNo space left on device\n")},
        // Only the last 4096 characters count: a few long lines give fewer pieces.
        {"beyond the buffer", QString(5000, u'y') + QStringLiteral("\nend"), QString(4092, u'y') + QStringLiteral("\nend")},
        {"empty", QString(), QString()},
        // Pictures dropped before an MPEG-TS piece's cut never name the cause.
        {"dropped pictures",
         QStringLiteral("[h264 @ 0x55d0c8a3c2c0] mmco: unref short failure\n"
                        "[h264 @ 0x55d0c8a3c2c0] Missing reference picture, default is 65530\n"
                        "    Last message repeated 3 times\n"
                        "[hevc @ 0x7f00aa] Could not find ref with POC 12\n"
                        "[mp4 @ 0x1] Error writing trailer: No space left on device\n"
                        "    Last message repeated 1 times\n"),
         QStringLiteral("[mp4 @ 0x1] Error writing trailer: No space left on device\n"
                        "    Last message repeated 1 times\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StderrAccumulator acc;
        acc.append(c.text);
        EXPECT_EQ(acc.tail().toStdString(), c.expected.toStdString());
    }
}

TEST(StderrAccumulator, CharacterSplitAcrossReadsSurvives)
{
    StderrAccumulator acc;
    const QByteArray text = QString::fromUtf8("Opening /home/zoë/骑行.mov 🎬\n").toUtf8();
    // one byte at a time splits every multi-byte character
    for (char byte : text)
        acc.appendBytes(QByteArray(1, byte));
    acc.finish();
    EXPECT_EQ(acc.buffer().toUtf8(), text);

    StderrAccumulator broken;
    // The invalid byte in the middle becomes a replacement character at once, while the two bytes
    // at the end could still begin a character, so they are held back and are missing from
    // buffer().
    broken.appendBytes(QByteArray("bad \xFF byte, cut \xE9\xAA"));
    EXPECT_EQ(broken.buffer(), QString::fromUtf8("bad \xEF\xBF\xBD byte, cut "));
    broken.finish();
    EXPECT_EQ(broken.buffer(), QString::fromUtf8("bad \xEF\xBF\xBD byte, cut ") + QString::fromUtf8("\xE9\xAA"));
}

TEST(StderrReader, ReadsThePipeToTheEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto acc = std::make_shared<StderrAccumulator>();
    StderrReader reader(fds[0], acc);

    // The third byte begins a character whose rest comes only in the second write, so the first
    // read shows just "ab".
    ASSERT_EQ(write(fds[1], "ab\xE9", 3), 3);
    // let the reader see the first part on its own
    QElapsedTimer timer;
    timer.start();
    while (acc->buffer() != QStringLiteral("ab") && timer.elapsed() < 10'000)
        QThread::msleep(5);
    ASSERT_EQ(acc->buffer(), QStringLiteral("ab"));
    ASSERT_EQ(write(fds[1], "\xAA\x91 done\n", 8), 8);
    // Closing the write end gives the reader end-of-file; after wait() the split character is seen
    // whole.
    close(fds[1]);
    reader.wait();
    EXPECT_EQ(acc->buffer(), QString::fromUtf8("ab\xE9\xAA\x91 done\n"));
}

// The line saying ffmpeg could not read an input counts however much it wrote
// after it, and however its reads cut it up.
TEST(StderrAccumulator, KeepsTheFirstLineOfAWatchedInput)
{
    // A watched prefix counts only at the start of a line, also after a "\r" piece, and the line
    // is reported without its newline.
    const QString input = QStringLiteral("file:/clips/ride 1.mp4: ");
    const QString failed = input + QStringLiteral("Input/output error");
    // Each noise line is 41 characters, so 200 of them make 8200, twice the 4096-character buffer,
    // which pushes the watched line out of buffer() long before the end.
    const QString noise = QStringLiteral("[h264 @ 0x1] error while decoding MB 4 8\n").repeated(200);
    // This prefix itself holds "\n" and "\r"; it still matches as one line start, and the reported
    // line runs to the first newline after it.
    const QString broken = QStringLiteral("file:/clips/line\nbreak\r.mp4: ");
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"followed by more than the buffer holds", noise + failed + QStringLiteral("\n") + noise, failed},
        {"the first of several", failed + QStringLiteral("\n") + input + QStringLiteral("Invalid data\n"), failed},
        {"after a progress piece", QStringLiteral("frame=  2\r") + failed + QStringLiteral("\n"), failed},
        {"the last line, unended", noise + failed, failed},
        {"the name inside another line", QStringLiteral("Error opening ") + failed + QStringLiteral("\n"),
         std::nullopt},
        {"another input", QStringLiteral("file:/clips/ride 2.mp4: Input/output error\n"), std::nullopt},
        {"nothing said", QString(), std::nullopt},
        {"a name with line breaks", QStringLiteral("frame=  2\r") + broken + QStringLiteral("No such file\nnext\n"),
         broken + QStringLiteral("No such file")},
        {"a line that only starts the name", QStringLiteral("file:/clips/line\nbreak.mp4: No such file\n"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StderrAccumulator acc(QStringList{QStringLiteral("pipe:0: "), input, broken});
        for (char byte : c.text.toUtf8())
            acc.appendBytes(QByteArray(1, byte));
        acc.finish();
        EXPECT_EQ(acc.firstWatchedLine(), c.expected);
    }
    StderrAccumulator unwatched;
    unwatched.append(failed + QStringLiteral("\n"));
    EXPECT_EQ(unwatched.firstWatchedLine(), std::nullopt);
}
