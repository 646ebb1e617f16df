#include "waitfor.h"

#include <QDir>
#include <QFile>

namespace testsupport {

bool ThreadsAtWork::moved()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    qint64 used = 0;
    bool working = false;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + QLatin1Char('/') + task;
        QFile comm(dir + QStringLiteral("/comm"));
        QFile stat(dir + QStringLiteral("/stat"));
        QFile schedstat(dir + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != m_name || !stat.open(QIODevice::ReadOnly)
            || !schedstat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile, or another's
        // "tid (comm) state ...", and "ns-on-cpu ns-waiting timeslices".
        const QByteArray line = stat.readAll();
        const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
        working = working || state == "R" || state == "D";
        used += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    const bool moved = working || used != m_used;
    m_used = used;
    return moved;
}

} // namespace testsupport
