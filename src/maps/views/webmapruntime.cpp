#include "maps/views/webmapruntime.h"

#include "maps/views/maplibschemehandler.h"
#include "maps/views/webmapexportpage.h"
#include "maps/webmappage.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWebEngineUrlScheme>

#include <unistd.h>

namespace routereel {

namespace {

// Runs as the application is made, once its platform is loaded. Offscreen can
// give the engine OpenGL (through the X display) but gives no widget a GPU
// surface, so a web view draws with Qt Quick's software renderer; frames that
// Chromium composited on the GPU crash that renderer. Both then work in software.
void matchWebCompositingToThePlatform()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace

void prepareWebMapRuntime()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // Software GL (Mesa llvmpipe, Xvfb) is on Chromium's block list; without the
    // flag the map canvas gets no WebGL context at all.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--ignore-gpu-blocklist")) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += "--ignore-gpu-blocklist";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }

    // The web engine adds this for Mesa as it starts, when the sound output's
    // thread may be reading the environment (it does on every connection): an
    // added variable can move the environment away under that reader. Added
    // here, before any thread runs, the engine's setting only replaces it.
    if (!qEnvironmentVariableIsSet("force_s3tc_enable"))
        qputenv("force_s3tc_enable", "true");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qAddPreRoutine(matchWebCompositingToThePlatform);
    MapLibSchemeHandler::registerScheme();
    setWebMapPageFactory(&WebMapExportPage::create);
}

} // namespace routereel
