/*
 * Tells whether a chosen set of Linux threads is still making progress by reading their /proc task
 * entries. A constructor fixes which task folders to scan and, for this process, which thread name
 * to match. Each moved() call sums the CPU time of every matching thread, notes whether any is
 * running or in disk wait, and keeps that sum in m_used for the next call.
 */
#include "waitfor.h"

#include <QDir>
#include <QFile>

namespace testsupport {

ThreadsAtWork::ThreadsAtWork(QByteArray name)
    : m_taskFolders{QStringLiteral("/proc/self/task")}, m_name(std::move(name))
{
}

ThreadsAtWork::ThreadsAtWork(const QList<qint64> &processes)
{
    for (const qint64 pid : processes)
        m_taskFolders << QStringLiteral("/proc/%1/task").arg(pid);
}

bool ThreadsAtWork::moved()
{
    qint64 used = 0;
    bool working = false;
    for (const QString &tasks : m_taskFolders) {
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString dir = tasks + QLatin1Char('/') + task;
            QFile comm(dir + QStringLiteral("/comm"));
            QFile stat(dir + QStringLiteral("/stat"));
            QFile schedstat(dir + QStringLiteral("/schedstat"));
            // With a name set, threads whose comm can't be read or differs are skipped.
            if (!m_name.isEmpty() && (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != m_name))
                continue; // another's
            if (!stat.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
                continue; // gone meanwhile
            // "tid (comm) state ...", and "ns-on-cpu ns-waiting timeslices".
            const QByteArray line = stat.readAll();
            // The name in parentheses may hold spaces or ')', so the state is taken two bytes past
            // the last ')': "12 (a b) R 1" gives "R".
            const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
            working = working || state == "R" || state == "D";
            used += schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    // m_used starts at -1, so the first call reports movement.
    const bool moved = working || used != m_used;
    m_used = used;
    return moved;
}

} // namespace testsupport
