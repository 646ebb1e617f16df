/*
 * Serves map tiles by provider, zoom, column and row from three places in turn: an in-memory
 * cache, PNG files under a root folder, then a network downloader. A downloaded tile is written to
 * disk atomically and kept in memory, and addresses that failed are refused for a retention period
 * so missing tiles are not requested again on every frame. A background collection, started at
 * most once per interval, deletes the oldest tile files until the folder is back to 80% of its
 * byte limit. Every disk walk uses descriptor-relative POSIX calls that never follow a link below
 * the root and only touch names the cache itself produces. The shared instance is never destroyed;
 * its network is stopped by a Qt post routine.
 */
#include "tilecache.h"

#include "mapservices.h"
#include "webmercator.h"

#include "base/atomicfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>

#include <QtConcurrent>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace routereel {
namespace {

// tile() refuses zooms above this, which also keeps 1 << z well inside 64 bits.
constexpr int maxZoom = 22;

// Set by shared(); read by the post routine at application shutdown.
TileCache *sharedInstance = nullptr;

void stopSharedNetwork()
{
    // The network thread must not outlive the application object.
    if (sharedInstance)
        sharedInstance->stopNetwork();
}

// Null for data Qt cannot decode; otherwise the same premultiplied format fromDisk produces, so
// memory holds one format only.
QImage decoded(const QByteArray &data)
{
    QImage image = QImage::fromData(data);
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TileCache &TileCache::shared()
{
    // Initialised once, even with concurrent first callers; the post routine runs when the
    // QCoreApplication is destroyed.
    static TileCache *instance = [] {
        // Deliberately never destroyed: export threads may still hold it at exit.
        sharedInstance = new TileCache();
        qAddPostRoutine(stopSharedNetwork);
        return sharedInstance;
    }();
    return *instance;
}

QString TileCache::defaultRootPath()
{
    return rootPathIn(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

// getuid keeps one folder per user when the cache has to fall back to the temporary folder.
QString TileCache::rootPathIn(const QString &cacheLocation)
{
    // With no cache folder the path would hang off "/": keep the tiles in a
    // private folder under the temporary one instead.
    if (cacheLocation.isEmpty() || QDir(cacheLocation).isRoot())
        return QDir::tempPath() + QStringLiteral("/routereel-tiles-") + QString::number(getuid());
    return cacheLocation + QStringLiteral("/routereel/tiles");
}

// An empty root option falls back to the default path; the preload pool gets at least one thread.
TileCache::TileCache(Options options)
    : m_options(std::move(options))
    , m_root(m_options.root.isEmpty() ? defaultRootPath() : m_options.root)
    , m_memory(m_options.memoryCostLimit, m_options.memoryCountLimit)
    , m_downloader({m_options.transferTimeout, m_options.fetchDeadline, m_options.responseTimeout,
                    m_options.hostBackOff})
{
    m_preloadPool.setMaxThreadCount(std::max(1, m_options.preloadThreads));
    m_preloadPool.setObjectName(QStringLiteral("tile.preload"));
}

// The order matters: cancelling first lets preload tasks blocked on downloads return, then the
// pool and the disk collections are awaited, and the downloader, which those tasks use, is shut
// down last.
TileCache::~TileCache()
{
    m_downloader.cancelAll();
    m_preloadPool.waitForDone();
    waitForCollections();
    m_downloader.shutDown();
}

// World width in pixels is 2^zoom tiles: zoom 3 with 256-pixel tiles gives 2048.
double TileCache::pixelX(int zoom, double lng, double tileSize)
{
    return webmercator::x(lng, std::exp2(zoom) * tileSize);
}

double TileCache::pixelY(int zoom, double lat, double tileSize)
{
    return webmercator::y(lat, std::exp2(zoom) * tileSize);
}

double TileCache::worldTileSize(MapProvider provider)
{
    return provider == MapProvider::mapbox ? 512 : 256;
}

int TileCache::maxTileZoom(MapProvider provider)
{
    return provider == MapProvider::mapbox ? MapServices::mapboxMaxTileZoom : MapServices::cartoMaxTileZoom;
}

// toPercentEncoding here also encodes '.' and '~', leaving only letters, digits, '-' and '_'
// unescaped, the characters isTileName accepts. Texts longer than 64 become "h" plus 40 hex digits
// of SHA-1, 41 characters, still within that pattern's 64.
QString TileCache::safeLanguage(const QString &language)
{
    QString safe = QString::fromLatin1(language.toUtf8().toPercentEncoding(QByteArray(), ".~"));
    // Keep file names short; an absurd language text still gets a name of its own.
    if (safe.size() > 64)
        safe = QStringLiteral("h") + QString::fromLatin1(QCryptographicHash::hash(language.toUtf8(), QCryptographicHash::Sha1).toHex());
    return safe;
}

namespace {

QString providerTag(MapProvider provider)
{
    return enumText(provider);
}

// Only Mapbox tiles vary by language and tile size, so other providers get no suffix.
QString suffix(MapProvider provider, const QString &language)
{
    if (provider == MapProvider::mapbox)
        return QLatin1Char('_') + TileCache::safeLanguage(language) + QStringLiteral("_t512");
    return {};
}

} // namespace

// Memory key: zoom 5, column 10, row 12 give "<tag>_5_10_12@2x", with "_<language>_t512" added for
// Mapbox.
QString TileCache::tileKey(MapProvider provider, int z, int x, int y, const QString &language)
{
    return QStringLiteral("%1_%2_%3_%4@2x%5")
        .arg(providerTag(provider), QString::number(z), QString::number(x), QString::number(y),
             suffix(provider, language));
}

// Path layout root/tag/zoom/column/row, three folders deep, the layout walkTiles and removeTileAt
// expect.
QString TileCache::tileFilePath(MapProvider provider, int z, int x, int y, const QString &language) const
{
    // One substitution pass: a '%' in the cache folder's path stays as it is.
    return QStringLiteral("%1/%2/%3/%4/%5@2x%6.png")
        .arg(m_root, providerTag(provider), QString::number(z), QString::number(x), QString::number(y),
             suffix(provider, language));
}

// Builds the tile address for the provider; an empty QUrl means no request is possible.
QUrl TileCache::tileURL(MapProvider provider, int z, int x, int y, const QString &token, const QString &language)
{
    QByteArray address;
    if (provider == MapProvider::openStreetMap) {
        address = MapServices::cartoRasterEndpoint().toEncoded(QUrl::StripTrailingSlash)
                  + QStringLiteral("/rastertiles/voyager/%1/%2/%3@2x.png").arg(z).arg(x).arg(y).toLatin1();
    } else {
        if (token.isEmpty())
            return {};  // the service refuses every request without a token
        // Percent-encoded so that no token or language text can change the address's shape.
        address = MapServices::mapboxApiEndpoint().toEncoded(QUrl::StripTrailingSlash)
                  + QStringLiteral("/styles/v1/mapbox/streets-v12/tiles/512/%1/%2/%3@2x").arg(z).arg(x).arg(y).toLatin1()
                  + "?access_token=" + token.toUtf8().toPercentEncoding() + "&language="
                  + language.toUtf8().toPercentEncoding();
    }
    // Strict parsing: an address that does not parse yields an empty URL, which tile() treats as a
    // miss without remembering a failure.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// A missing or unreadable file gives a null image, so tile() downloads again and overwrites it; a
// good one is also put in memory.
QImage TileCache::fromDisk(const QString &key, const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return {};  // corrupt: fetched again
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_memory.insert(key, image);
    return image;
}

// Looks up memory, then disk, then network; a null image means the tile is not available now.
QImage TileCache::tile(MapProvider provider, int z, int x, int y, const QString &token, const QString &language,
                       const CancelCheck &isCancelled,
                       std::optional<std::chrono::steady_clock::time_point> answerBy)
{
    if (z < 0 || z > maxZoom)
        return {};
    const qint64 n = qint64(1) << z;
    // Valid columns and rows run from 0 to 2^z - 1: at zoom 2 that is 0 to 3.
    if (x < 0 || y < 0 || x >= n || y >= n)
        return {};
    const QString key = tileKey(provider, z, x, y, language);
    if (QImage image = m_memory.find(key); !image.isNull())
        return image;
    const QString path = tileFilePath(provider, z, x, y, language);
    if (QImage image = fromDisk(key, path); !image.isNull())
        return image;

    const QUrl url = tileURL(provider, z, x, y, token, language);
    if (!url.isValid())
        return {};
    // Without a network every frame would ask again for the tiles it lacks.
    const QString address = url.toString(QUrl::FullyEncoded);
    if (failedRecently(address))
        return {};
    TileDownloader::Miss miss = TileDownloader::Miss::failed;
    const auto response = m_downloader.get(url, isCancelled, &miss, answerBy);
    if (!response) {
        // Cancelled or too late requests are not remembered as failures, so a later caller may
        // still fetch the tile.
        if (miss != TileDownloader::Miss::cancelled && miss != TileDownloader::Miss::tooLate)
            rememberFailure(address);
        return {};
    }
    // Any status other than 200, or a body that does not decode, counts as a failure and blocks
    // the address for the retention period.
    QImage image = response->status == 200 ? decoded(response->body) : QImage();
    if (image.isNull()) {
        rememberFailure(address);
        return {};
    }
    // A tile that cannot be stored (a full disk) is only not cached.
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFileAtomically(path, response->body);
    // Checked after every stored tile, but a collection starts at most once per interval.
    collectGarbageIfNeeded();
    m_memory.insert(key, image);
    return image;
}

// An expired entry is erased when it is looked up, so the address is tried again.
bool TileCache::failedRecently(const QString &url)
{
    QMutexLocker lock(&m_failedLock);
    const auto it = m_failedTiles.constFind(url);
    if (it == m_failedTiles.constEnd())
        return false;
    if (std::chrono::steady_clock::now() < *it)
        return true;
    m_failedTiles.erase(it);
    return false;
}

// Inserting again replaces the previous expiry with a new one from now.
void TileCache::rememberFailure(const QString &url)
{
    QMutexLocker lock(&m_failedLock);
    const auto now = std::chrono::steady_clock::now();
    // Bounded: expired entries go whenever the table has grown large.
    if (m_failedTiles.size() >= 4096)
        m_failedTiles.removeIf([now](const auto &entry) { return entry.value() <= now; });
    m_failedTiles.insert(url, now + m_options.failedTileRetention);
}

// Fetches the tiles on the preload pool and returns only when every task it started has finished.
void TileCache::preload(MapProvider provider, int zoom, const QList<QPoint> &tiles, const QString &token,
                        const QString &language, const CancelCheck &isCancelled)
{
    QSemaphore finished;
    int submitted = 0;
    for (const QPoint &t : tiles) {
        if (isCancelled && isCancelled())
            break;
        ++submitted;
        // Each task releases the semaphore exactly once, fetched or skipped; the semaphore is
        // captured by reference, so this call must wait below before it returns.
        m_preloadPool.start([=, this, &finished] {
            if (!isCancelled || !isCancelled())
                tile(provider, zoom, t.x(), t.y(), token, language, isCancelled);
            finished.release();
        });
    }
    // Blocks for the tasks actually submitted; a cancel stops submission, and tasks still queued
    // skip their fetch but release all the same.
    finished.acquire(submitted);
}

void TileCache::cancelRunningRequests()
{
    m_downloader.cancelAll();
}

void TileCache::stopNetwork()
{
    m_downloader.shutDown();
}

// Forgets everything: running requests, unreachable hosts, remembered failures, disk files and
// memory. The result is whether the disk removal was complete; memory is cleared either way.
bool TileCache::clear()
{
    m_downloader.cancelAll();
    m_downloader.forgetUnreachableHosts();
    {
        QMutexLocker failed(&m_failedLock);
        m_failedTiles.clear();
    }
    QMutexLocker lock(&m_gcLock);
    const bool cleared = removeDiskFiles(m_root);
    m_memory.clear();
    return cleared;
}

// Starts a collection when none has run yet or more than the interval (in seconds, compared in
// milliseconds) has passed: with 60 s, calls within 60000 ms of the last start do nothing. Returns
// whether one started.
bool TileCache::collectGarbageIfNeeded(const QDateTime &now)
{
    QMutexLocker lock(&m_gcLock);
    if (!m_lastCollection.isNull() && m_lastCollection.msecsTo(now) <= m_options.collectionInterval.count() * 1000)
        return false;
    m_lastCollection = now;
    // Finished futures are dropped so the list does not grow with every collection.
    m_collections.removeIf([](const QFuture<qint64> &f) { return f.isFinished(); });
    QThreadPool *pool = QThreadPool::globalInstance();
    m_collections.append(QtConcurrent::run(pool, &TileCache::collectGarbage, m_root, m_options.diskLimit));
    return true;
}

void TileCache::waitForCollections()
{
    // Copied under the lock and awaited outside it, so scheduling is not blocked while waiting.
    QList<QFuture<qint64>> running;
    {
        QMutexLocker lock(&m_gcLock);
        running = m_collections;
    }
    for (QFuture<qint64> &f : running)
        f.waitForFinished();
}

namespace {

// The cache's folders: root / provider tag / zoom / column, then tile files.
constexpr int fileDepth = 3;

// Zoom and column folders: one to ten digits.
bool isNumberName(const std::string &name)
{
    return !name.empty() && name.size() <= 10
        && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name tileFilePath gives, or (`temporary`) the hidden one writeFileAtomically writes it under first.
bool isTileName(const std::string &tag, const std::string &name, bool temporary)
{
    // Names tileFilePath produces: row digits, then "@2x" and for Mapbox the language and "_t512"
    // suffix.
    static const QRegularExpression osm(QStringLiteral("^[0-9]{1,10}@2x\\.png$"));
    static const QRegularExpression mapbox(QStringLiteral("^[0-9]{1,10}@2x_[A-Za-z0-9_%-]{0,64}_t512\\.png$"));
    static const QRegularExpression osmTemporary(QStringLiteral("^\\.[0-9]{1,10}@2x\\.png\\.[A-Za-z0-9]{8}\\.tmp$"));
    static const QRegularExpression mapboxTemporary(
        QStringLiteral("^\\.[0-9]{1,10}@2x_[A-Za-z0-9_%-]{0,64}_t512\\.png\\.[A-Za-z0-9]{8}\\.tmp$"));
    // Any tag other than the OpenStreetMap one is matched against the Mapbox patterns.
    const bool isOsm = tag == enumText(MapProvider::openStreetMap).toStdString();
    const QString text = QString::fromStdString(name);
    if (isOsm)
        return osm.match(text).hasMatch() || (temporary && osmTemporary.match(text).hasMatch());
    return mapbox.match(text).hasMatch() || (temporary && mapboxTemporary.match(text).hasMatch());
}

// The names in the open folder `dir`; false when it cannot be read.
bool namesIn(int dir, std::vector<std::string> &names)
{
    // A duplicate descriptor, because closedir closes the descriptor fdopendir was given and the
    // caller's must stay open.
    const int copy = ::dup(dir);
    DIR *stream = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!stream) {
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    // readdir returns null both at the end and on error; errno, reset before each call, tells the
    // two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(stream);
    return complete;
}

// State shared through one recursive walk.
struct TileWalk {
    // Delete the entries instead of listing them.
    bool remove = false;
    // Also accept the hidden temporary names of interrupted writes.
    bool temporaries = false;
    // Listed tile files: root-relative path, size in bytes, and modification time in nanoseconds.
    QList<TileCache::DiskFile> found;
    bool complete = true;  // removing: nothing of the cache's stayed
};

// Visits the cache's own entries in the open folder `dir` at `depth`, never through a link.
void walkTiles(int dir, int depth, const std::string &tag, const std::string &relative, TileWalk &walk)
{
    std::vector<std::string> names;
    // The root itself is never listed: only the provider folders are visited there, so nothing
    // else in the root is touched.
    if (depth == 0) {
        for (MapProvider provider : {MapProvider::openStreetMap, MapProvider::mapbox})
            names.push_back(enumText(provider).toStdString());
    } else if (!namesIn(dir, names)) {
        walk.complete = false;
    }
    for (const std::string &name : names) {
        // Folder depths accept numeric names only, file depth only tile names for the provider
        // tag.
        const bool ours = depth == 0 || (depth < fileDepth ? isNumberName(name)
                                                           : isTileName(tag, name, walk.temporaries));
        if (!ours)
            continue;
        struct stat st {};
        // An entry that vanished meanwhile is not an incomplete walk; any other stat failure is.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                walk.complete = false;
            continue;
        }
        const std::string path = relative.empty() ? name : relative + '/' + name;
        if (S_ISLNK(st.st_mode)) {
            // A link in one of the cache's places is itself the entry; what it points to is not the cache's.
            if (walk.remove && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
                walk.complete = false;
            continue;
        }
        // Depths 0 to 2 are folders: provider, zoom, column.
        if (depth < fileDepth) {
            if (!S_ISDIR(st.st_mode))
                continue;
            // Opened without following a link, so a link swapped in after the stat is not entered.
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (errno != ENOENT)
                    walk.complete = false;
                continue;
            }
            // The provider folder's name becomes the tag used for every tile name below it.
            walkTiles(sub, depth + 1, depth == 0 ? name : tag, path, walk);
            ::close(sub);
            // Only an empty folder goes: whatever else was put in it stays.
            if (walk.remove && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY
                && errno != EEXIST && errno != ENOENT)
                walk.complete = false;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (walk.remove) {
            if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
                walk.complete = false;
        } else {
            // Modification time in nanoseconds, so files written in the same second still sort in
            // order.
            walk.found.append({QFile::decodeName(QByteArray::fromStdString(path)), qint64(st.st_size),
                               qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
        }
    }
}

// The cache folder, opened through a link there; -1 with errno when it cannot be.
int openRoot(const QString &root)
{
    if (root.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // No O_NOFOLLOW here: a root that is itself a link is followed.
    return ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes one regular file below the open root, opening each folder on the way without following a link.
bool removeTileAt(int root, const QString &relative)
{
    // Only tag/zoom/column/file paths, as walkTiles records them, are accepted.
    const QList<QByteArray> parts = QFile::encodeName(relative).split('/');
    if (parts.size() != fileDepth + 1)
        return false;
    int dir = ::dup(root);
    for (int i = 0; i < fileDepth && dir >= 0; ++i) {
        // Each step closes the previous descriptor; a failed open leaves -1 and ends the loop.
        const int sub = ::openat(dir, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = sub;
    }
    if (dir < 0)
        return false;
    struct stat st {};
    // Only a regular file is unlinked; a link or folder now at that name stays.
    const bool removed = ::fstatat(dir, parts.last().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(st.st_mode) && ::unlinkat(dir, parts.last().constData(), 0) == 0;
    ::close(dir);
    return removed;
}

} // namespace

QList<TileCache::DiskFile> TileCache::diskFiles(const QString &root, bool temporaries)
{
    TileWalk walk;
    walk.temporaries = temporaries;
    // An unopenable root lists as empty.
    const int dir = openRoot(root);
    if (dir < 0)
        return {};
    walkTiles(dir, 0, {}, {}, walk);
    ::close(dir);
    return walk.found;
}

bool TileCache::removeDiskFiles(const QString &root)
{
    TileWalk walk;
    walk.remove = true;
    walk.temporaries = true;
    const int dir = openRoot(root);
    // A root that does not exist counts as cleared; any other open failure does not.
    if (dir < 0)
        return errno == ENOENT;
    walkTiles(dir, 0, {}, {}, walk);
    ::close(dir);
    // A folder reached through a link is someone's place for the cache: it stays, and so does the link.
    struct stat st {};
    const QByteArray path = QFile::encodeName(root);
    // lstat does not follow a link, so a root that is a link is neither removed nor counted as
    // incomplete.
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(path.constData()) != 0
        && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
        walk.complete = false;
    return walk.complete;
}

// Runs on a pool thread, apart from any instance. Returns the bytes of tile files left by its own
// count.
qint64 TileCache::collectGarbage(const QString &root, qint64 limit)
{
    // Hidden leftovers of interrupted writes are left to a clear: one may be a write in progress.
    const QList<DiskFile> found = diskFiles(root, false);
    qint64 total = 0;
    for (const DiskFile &file : found)
        total += file.size;
    if (total <= limit)
        return total;
    QList<DiskFile> entries = found;
    // Oldest first; equal times fall back to the path so the order is fixed.
    std::sort(entries.begin(), entries.end(), [](const DiskFile &a, const DiskFile &b) {
        return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.path < b.path;
    });
    // Example: limit 1003 gives 200 * 4 + 12 / 5 = 802, the floor of 802.4.
    const qint64 target = limit / 5 * 4 + (limit % 5) * 4 / 5;  // floor(0.8 * limit) without overflow
    const int dir = openRoot(root);
    if (dir < 0)
        return total;
    for (const DiskFile &e : entries) {
        if (total <= target)
            break;
        // A file that cannot be removed is not subtracted, so the walk continues to newer files.
        if (removeTileAt(dir, e.path))
            total -= e.size;
    }
    ::close(dir);
    return total;
}

} // namespace routereel
