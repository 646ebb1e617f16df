/*
 * Keeps one window's reads, commands and holds in a single queue and carries them out in the order
 * asked. Reads and holds wake advance() through watchers on their futures when those end, and a
 * restore task's destruction schedules it on the next event. advance() pops entries from the front
 * while no hold is unfinished. It stops at an unfinished read, or at a restore-bound command while
 * a restore is under way. Entries asked for while one runs go ahead of older ones.
 */
#include "projectstage.h"

#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>

namespace routereel {

// Kept behind unique_ptr in the deque because the QFutureWatcher, a QObject, can be neither copied
// nor moved.
struct ProjectStage::Entry {
    enum class Kind { read, command, commandWhenRestored };
    Kind kind = Kind::command;
    QFuture<void> done;
    QFutureWatcher<void> watcher;
    std::function<void()> run;
    QString what;
    QStringList paths;

    bool isRead() const { return kind == Kind::read; }
};

ProjectStage::ProjectStage(QObject *parent)
    : QObject(parent)
{
}

ProjectStage::~ProjectStage()
{
    abandon();
}

// The names are gathered before clearing, so the caller learns what was dropped.
QStringList ProjectStage::abandon()
{
    const QStringList left = unfinished();
    // Reads still on the queue finish there; nobody applies them.
    for (const auto &entry : m_queue)
        entry->watcher.disconnect(this);
    // Disconnected so that a future ending later no longer calls advance() on a queue that was
    // emptied on purpose.
    for (const Hold &hold : m_holds)
        hold.watcher->disconnect(this);
    m_queue.clear();
    m_holds.clear();
    return left;
}

QStringList ProjectStage::unfinished() const
{
    QStringList left;
    for (const Hold &hold : m_holds) {
        // Holds that ended but were not yet swept by advance() are not listed as unfinished.
        if (!hold.watcher->future().isFinished())
            left << hold.what;
    }
    for (const auto &entry : m_queue)
        left << entry->what;
    return left;
}

QStringList ProjectStage::waitsOn() const
{
    for (const Hold &hold : m_holds) {
        if (!hold.watcher->future().isFinished() && !hold.paths.isEmpty())
            return hold.paths;
    }
    for (const auto &entry : m_queue) {
        if (!entry->paths.isEmpty())
            return entry->paths;
    }
    return {};
}

ProjectStage::Stage ProjectStage::stage() const
{
    // Checked in this order: while a read is applied it has already left the queue, so applying
    // wins even over reads still queued behind it.
    if (m_applying)
        return Stage::applying;
    if (isReading())
        return Stage::reading;
    if (m_restoring)
        return Stage::restoring;
    return Stage::ready;
}

bool ProjectStage::isReading() const
{
    return std::any_of(m_queue.begin(), m_queue.end(), [](const auto &entry) { return entry->isRead(); });
}

void ProjectStage::queueRead(QFuture<void> done, std::function<void()> apply, const QString &what,
                             const QStringList &paths)
{
    auto entry = std::make_unique<Entry>();
    entry->what = what;
    entry->paths = paths;
    entry->kind = Entry::Kind::read;
    entry->done = done;
    entry->run = std::move(apply);
    connect(&entry->watcher, &QFutureWatcherBase::finished, this, &ProjectStage::advance);
    entry->watcher.setFuture(done);
    add(std::move(entry));
}

void ProjectStage::whenRead(std::function<void()> command, const QString &what)
{
    // mayRunAtOnce() is false while an entry runs, so a command asked from inside a run is queued
    // at the front instead of running in the middle of that entry.
    if (mayRunAtOnce()) {
        command();
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->what = what;
    entry->run = std::move(command);
    add(std::move(entry));
}

void ProjectStage::whenReady(std::function<void()> command, const QString &what)
{
    if (mayRunAtOnce() && !m_restoring) {
        command();
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->what = what;
    entry->kind = Entry::Kind::commandWhenRestored;
    entry->run = std::move(command);
    add(std::move(entry));
}

void ProjectStage::add(std::unique_ptr<Entry> entry)
{
    if (m_nested) {
        // With queue [C], a running entry asking X then Y inserts at 0 and then 1, giving [X, Y,
        // C]; min keeps the index inside the queue.
        const std::size_t at = std::min(m_insertAt++, m_queue.size());
        m_queue.insert(m_queue.begin() + qsizetype(at), std::move(entry));
    } else {
        m_queue.push_back(std::move(entry));
    }
    emit stageChanged();
    // Called from a running entry, this returns at once on the m_advancing guard, and the outer
    // loop takes the new entry.
    advance();
}

void ProjectStage::setRestoring(QObject *task)
{
    // A QPointer, so it turns null when the task is destroyed and the queued advance() then
    // releases restore-bound commands.
    m_restoring = task;
    if (task) {
        // Queued: the restore's last changes are made before its task goes.
        connect(task, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &ProjectStage::advance); });
    }
    emit stageChanged();
}

void ProjectStage::holdUntil(QFuture<void> settled, const QString &what, const QStringList &paths)
{
    // A future already ended adds no hold and no stageChanged.
    if (settled.isFinished())
        return;
    auto watcher = std::make_unique<QFutureWatcher<void>>();
    connect(watcher.get(), &QFutureWatcherBase::finished, this, &ProjectStage::advance);
    watcher->setFuture(settled);
    m_holds.push_back({std::move(watcher), what, paths});
    emit stageChanged();
}

bool ProjectStage::isHeld() const
{
    return std::any_of(m_holds.begin(), m_holds.end(),
                       [](const Hold &hold) { return !hold.watcher->future().isFinished(); });
}

void ProjectStage::advance()
{
    // An entry that runs may ask for more: the loop below takes it in its turn.
    if (m_advancing)
        return;
    m_advancing = true;
    // Ended holds count toward carriedOut() as well, which is what resets ProjectSettle's bound.
    m_done += std::erase_if(m_holds, [](const Hold &hold) { return hold.watcher->future().isFinished(); });
    // A hold added by the entry just run stops the loop until its future ends and its watcher
    // calls advance() again.
    while (!m_queue.empty() && !isHeld()) {
        const Entry &head = *m_queue.front();
        if (head.isRead() && !head.done.isFinished())
            break;
        if (head.kind == Entry::Kind::commandWhenRestored && m_restoring)
            break;
        // Moved into a local so the entry lives through its run even while run() adds to the
        // queue.
        const std::unique_ptr<Entry> entry = std::move(m_queue.front());
        m_queue.pop_front();
        entry->watcher.disconnect(this);
        m_nested = true;
        // Reset for each entry, so only what this entry asks for goes ahead of the rest.
        m_insertAt = 0;
        m_applying = entry->isRead();
        if (m_applying)
            emit stageChanged();
        entry->run();
        ++m_done;
        m_applying = false;
        m_nested = false;
    }
    m_advancing = false;
    emit advanced();
    emit stageChanged();
}

bool ProjectStage::waitsForRead() const
{
    // Only the head matters: a finished read further back still waits for its turn.
    return !m_queue.empty() && m_queue.front()->isRead() && !m_queue.front()->done.isFinished();
}

} // namespace routereel
