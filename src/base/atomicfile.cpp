#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace routereel {
namespace {

// write(2) may take fewer bytes than asked (a disk filling up) or be interrupted.
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

int syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A name of its own beside the target, hidden, so that writers of the same file never share one.
QByteArray temporaryName(const QByteArray &folder, const QByteArray &name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray unique(8, '\0');
    for (char &c : unique)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    // Room for the additions within the usual 255-byte limit of a name.
    return folder + "/." + name.left(200) + '.' + unique + ".tmp";
}

// The temporary files of the writes under way, which an abandoned process removes.
struct Unfinished {
    std::mutex mutex;
    std::set<QByteArray> files;
    // Counts the abandons: a write begun before the last one is abandoned.
    quint64 abandons = 0;
};

Unfinished &unfinished()
{
    // Never destroyed: writers on other threads may outlive the statics.
    static Unfinished *all = [] {
        std::atexit(&abandonUnfinishedWrites);
        return new Unfinished;
    }();
    return *all;
}

quint64 abandonsSoFar()
{
    const std::lock_guard lock(unfinished().mutex);
    return unfinished().abandons;
}

// Until it goes, `name` is removed when the process is abandoned. A write begun
// (at `since` abandons) before an abandon is abandoned with it.
class TemporaryFile {
public:
    TemporaryFile(QByteArray name, quint64 since) : m_name(std::move(name)), m_since(since)
    {
        const std::lock_guard lock(unfinished().mutex);
        unfinished().files.insert(m_name);
    }
    ~TemporaryFile()
    {
        const std::lock_guard lock(unfinished().mutex);
        unfinished().files.erase(m_name);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool abandoned() const
    {
        const std::lock_guard lock(unfinished().mutex);
        return unfinished().abandons != m_since;
    }

private:
    QByteArray m_name;
    quint64 m_since = 0;
};

} // namespace

void abandonUnfinishedWrites()
{
    std::set<QByteArray> files;
    {
        const std::lock_guard lock(unfinished().mutex);
        ++unfinished().abandons;
        files = unfinished().files;
    }
    if (files.empty())
        return;
    // Off this thread: an unlink on a share that does not answer must not hold the quit.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([files, done] {
        for (const QByteArray &file : files)
            ::unlink(file.constData());
        const std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    }).detach();
    std::unique_lock lock(done->mutex);
    done->changed.wait_for(lock, std::chrono::seconds(1), [&] { return done->done; });
}

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const quint64 begun = abandonsSoFar();
    const QFileInfo info(path);
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    const QFileInfo target(canonical.isEmpty() ? path : canonical);
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray name = QFile::encodeName(target.fileName());

    QByteArray temporary;
    std::optional<TemporaryFile> held;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName(folder, name);
        held.reset();
        held.emplace(temporary, begun);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0)
        return qt_error_string(errno);

    int error = 0;
    // A replaced file keeps its permissions.
    struct stat existing;
    if (::stat(targetPath.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    error = writeAll(fd, bytes.constData(), bytes.size());
    if (!error)
        error = syncFile(fd);
    // Linux releases the descriptor even when close is interrupted; the data is synced by then.
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    // Abandoned meanwhile: the file may be gone already, or made after the others went.
    if (!error && held->abandoned())
        error = ECANCELED;
    if (!error && ::rename(temporary.constData(), targetPath.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return qt_error_string(error);
    }
    // The rename itself lasts once the folder is synced; a folder that cannot be synced changes nothing.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        syncFile(folderFd);
        ::close(folderFd);
    }
    return std::nullopt;
}

} // namespace routereel
