#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>

namespace routereel {

// Opens a project file for reading only when it is a regular file. A named pipe
// would hold the read until something writes into it, and with it every later
// read and write of the project roads; a device may never answer; a folder holds
// no project. Those are refused unread, without blocking.
class RegularFile {
    Q_DECLARE_TR_FUNCTIONS(RegularFile)

public:
    enum class Outcome { opened, absent, notRegular, failed };

    // Opens `file` (its name set) read-only. Else `reason` says why, as the end of a sentence.
    static Outcome openForReading(QFile &file, QString *reason);
};

} // namespace routereel
