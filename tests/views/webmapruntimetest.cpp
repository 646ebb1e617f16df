#include "maps/views/webmapviewsupport.h"

#include "support/testenvironment.h"
#include "support/waitfor.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <gtest/gtest.h>

using namespace routereel;

namespace {

// Set in the child run of the test below, which draws there.
constexpr char drawVariable[] = "ROUTEREEL_DRAW_OFFSCREEN";

// A new picture on every frame, as a map gives while it follows the track.
const char movingPage[] = R"(<html><body style="margin:0"><div id="d" style="height:100vh"></div><script>
var frames = 0;
function step() {
  ++frames;
  document.getElementById('d').style.background = 'hsl(' + (frames * 7 % 360) + ',80%,50%)';
  requestAnimationFrame(step);
}
requestAnimationFrame(step);
</script></body></html>)";

void drawFramesOffscreen()
{
    QWidget window;
    window.resize(640, 360);
    QWebEngineView *view = makePreviewMapView(&window, QString::fromLatin1(movingPage), [](const QString &) {});
    window.show();
    int frames = 0;
    int framesSeen = 0;
    bool asking = false;
    const auto enoughFrames = [&] {
        if (!asking) {
            asking = true;
            view->page()->runJavaScript(QStringLiteral("frames"), [&](const QVariant &value) {
                frames = value.toInt();
                asking = false;
            });
        }
        return frames >= 300;
    };
    const auto moved = [&] { return std::exchange(framesSeen, frames) != frames; };
    EXPECT_TRUE(testsupport::waitWhileMoving(enoughFrames, moved)) << frames << " frames";
}

} // namespace

// The window tests' offscreen platform gives the engine OpenGL but no widget a
// GPU surface: a map view there draws frame after frame and the program lives on.
TEST(WebMapRuntime, AMovingMapDrawsOnTheOffscreenPlatform)
{
    if (qEnvironmentVariableIsSet(drawVariable))
        return drawFramesOffscreen();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(drawVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    runThisTestInAChild(env);
}
