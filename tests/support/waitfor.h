#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QtConcurrent>

namespace testsupport {

// Runs the event loop until `done()` holds or `milliseconds` pass (negative:
// no limit); returns done(). It sleeps between events as an application's own
// loop does, so it takes no core from what runs meanwhile; a timer wakes it
// every `wakeMs` to ask `done` again.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 5000, int wakeMs = 5)
{
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(wakeMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Whether threads still work: one of them runs, waits for a CPU or for the disk,
// or used CPU time since the last look. A thread's name goes on to the threads it
// starts (a decoder's own).
class ThreadsAtWork {
public:
    // The threads of this process named `name`.
    explicit ThreadsAtWork(QByteArray name);
    // Every thread of `processes`.
    explicit ThreadsAtWork(const QList<qint64> &processes);
    bool moved();

private:
    QStringList m_taskFolders;
    QByteArray m_name;
    qint64 m_used = -1;
};

// Runs the event loop until `done()` holds, and gives up only once `moved()` has
// told of no progress for `stillMs`: a busy machine makes work slow, it does not
// stop it; what stands still that long no longer answers.
template <typename Predicate, typename Moved>
bool waitWhileMoving(Predicate done, Moved moved, int stillMs = 10'000)
{
    QElapsedTimer still;
    still.start();
    while (!waitFor(done, 250)) {
        if (moved())
            still.restart();
        else if (still.hasExpired(stillMs))
            return done();
    }
    return true;
}

// Runs `work` on a pool thread while this thread keeps answering events (pages,
// queued calls the work waits for); returns the work's result.
template <typename Work>
auto runInBackground(Work work)
{
    auto future = QtConcurrent::run(std::move(work));
    waitFor([&] { return future.isFinished(); }, -1);
    return future.result();
}

} // namespace testsupport
