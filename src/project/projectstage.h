#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace routereel {

// The order of events of one window's project: whether a project file is being
// read, applied, its video restored, or the timeline is whole. Reads happen off
// the window's thread, but the window takes commands meanwhile; every command
// (save, save as, import, open) goes through here and runs in the order the user
// gave it, after every read asked before it has been applied. Main thread only.
class ProjectStage : public QObject {
    Q_OBJECT

public:
    enum class Stage {
        ready,     // nothing read, nothing restored: commands run at once
        reading,   // a project file asked for has not been applied yet
        applying,  // a read project replaces the window's state
        restoring, // the project's video is being probed
    };

    explicit ProjectStage(QObject *parent = nullptr);
    ~ProjectStage() override;

    Stage stage() const;
    bool isReading() const;
    // Nothing read, applied or restored, and no command waiting.
    bool isReady() const { return stage() == Stage::ready && m_queue.empty() && !isHeld(); }

    // A command of the stage runs.
    bool isRunning() const { return m_advancing; }

    // Each entry is named as the user would name it ("Save Project", "Open ride.rrl"):
    // what a quit or a closing window could not carry out is told by these names.

    // A read on the file queue (`done` ends when it has), then `apply` on this
    // thread, in the order asked. `paths`: the files it reads (waitsOn()).
    void queueRead(QFuture<void> done, std::function<void()> apply, const QString &what,
                   const QStringList &paths = {});
    // Runs `command` at once when nothing was asked before it, else after every
    // read asked before it has been applied.
    void whenRead(std::function<void()> command, const QString &what);
    // The same, and also after the video restore of a project applied before it
    // (an edit's undo step must hold the restored video).
    void whenReady(std::function<void()> command, const QString &what);
    // The restore of the project's video that `task` runs, until `task` is gone.
    void setRestoring(QObject *task);
    // A command that ran goes on until `settled` ends (a track read in the
    // background): what was asked after it waits until then.
    void holdUntil(QFuture<void> settled, const QString &what, const QStringList &paths = {});

    // Entries carried out so far: grows with each one's own end.
    quint64 carriedOut() const { return m_done; }
    // The files the first entry under way reads (a read's or an import's).
    QStringList waitsOn() const;

    // Carries out, in order, what may run now.
    void advance();
    // The first entry is a read the file queue has not finished.
    bool waitsForRead() const;
    // What has not been carried out yet: holds, reads and commands, in order.
    QStringList unfinished() const;
    // The window goes: nothing more runs. Returns unfinished() as it was.
    QStringList abandon();
    // Nothing waits and no entry runs: one that runs may still ask for its next step.
    bool isIdle() const { return m_queue.empty() && !isHeld() && !m_advancing; }

signals:
    void stageChanged();
    // advance() has run what it could.
    void advanced();

private:
    struct Entry;
    void add(std::unique_ptr<Entry> entry);
    bool isHeld() const;
    bool mayRunAtOnce() const { return m_queue.empty() && !m_nested && !isHeld(); }

    std::deque<std::unique_ptr<Entry>> m_queue;
    QPointer<QObject> m_restoring;
    struct Hold {
        std::unique_ptr<QFutureWatcher<void>> watcher;
        QString what;
        QStringList paths;
    };
    std::deque<Hold> m_holds;
    quint64 m_done = 0;
    bool m_applying = false;
    bool m_advancing = false;
    // While an entry runs, what it asks for goes before what was asked after it.
    std::size_t m_insertAt = 0;
    bool m_nested = false;
};

} // namespace routereel
