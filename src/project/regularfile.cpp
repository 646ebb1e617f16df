#include "regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace routereel {

namespace {

QString notRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return RegularFile::tr("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return RegularFile::tr("it is a named pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return RegularFile::tr("it is a device, not a regular file");
    return RegularFile::tr("it is not a regular file");
}

} // namespace

RegularFile::Outcome RegularFile::openForReading(QFile &file, QString *reason)
{
    const QByteArray local = QFile::encodeName(file.fileName());
    struct stat status;
    // Looked at before it is opened: opening a device may already do something.
    if (::stat(local.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *reason = notRegularReason(status.st_mode);
        return Outcome::notRegular;
    }
    // Without blocking, in case a pipe took its place meanwhile.
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        *reason = qt_error_string(error);
        // Only a path the system says is not there is absent: a folder that does not
        // answer (ENOTCONN, ESTALE, EIO) hides a file that may well be whole.
        return error == ENOENT || error == ENOTDIR ? Outcome::absent : Outcome::failed;
    }
    if (::fstat(fd, &status) != 0) {
        *reason = qt_error_string(errno);
        ::close(fd);
        return Outcome::failed;
    }
    if (!S_ISREG(status.st_mode)) {
        *reason = notRegularReason(status.st_mode);
        ::close(fd);
        return Outcome::notRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        ::close(fd);
        return Outcome::failed;
    }
    return Outcome::opened;
}

} // namespace routereel
