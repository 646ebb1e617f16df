/*
 * Runs a private Xvfb server with an openbox window manager for tests, and offers small xcb client
 * helpers. startServer must succeed before startWindowManager, which needs the display name it
 * records; the destructor stops both processes. runThisTestOn reruns the current gtest test in a
 * child process aimed at that display. The maximise helpers send and read a window's _NET_WM_STATE
 * on whatever display DISPLAY names.
 */
#include "windowmanagerdisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

namespace testsupport {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb returns a connection object even on failure; resetting frees it and leaves an empty handle
// that callers test as a bool. An empty name makes xcb use DISPLAY.
Connection connectTo(const QString &display)
{
    Connection c(xcb_connect(display.isEmpty() ? nullptr : display.toLocal8Bit().constData(), nullptr),
                 &xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        c.reset();
    return c;
}

// Interns with only_if_exists 0, so an unknown name is created; a failed reply gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Reads up to 64 values of any type; a missing reply or a format other than 32 gives an empty
// list.
QList<xcb_atom_t> atomsOf(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr), &free);
    QList<xcb_atom_t> atoms;
    if (reply && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so dividing by 4 counts the 32-bit values.
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            atoms << values[i];
    }
    return atoms;
}

// Uses the first screen's root, the only screen the server is started with.
xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

// Stops the manager before the server it runs on; each gets 5 s after terminate(), then is killed
// and waited for again.
WindowManagerDisplay::~WindowManagerDisplay()
{
    for (QProcess *p : {&m_manager, &m_server}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
}

bool WindowManagerDisplay::startServer()
{
    // The server picks a free display and tells it on its standard output.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Polls in 200 ms steps for up to 20 s for a whole line, stopping early if the server exits;
    // no line means failure.
    const QDeadlineTimer deadline(20000);
    while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_server.waitForReadyRead(200);
    const QByteArray line = m_server.readLine().trimmed();
    if (line.isEmpty())
        return false;
    // A line "99" gives ":99"; the server counts as started only once a probe connection to it
    // succeeds.
    m_name = QStringLiteral(":") + QString::fromLatin1(line);
    return bool(connectTo(m_name));
}

bool WindowManagerDisplay::startWindowManager()
{
    // Needs the name set by startServer and a usable temporary folder.
    if (m_name.isEmpty() || !m_home.isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    // HOME and the XDG folders point into the temporary folder, so openbox's settings and cache
    // land there.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path());
    m_manager.setProcessEnvironment(env);
    // Output is merged and discarded, so no pipe has to be drained.
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    m_manager.setStandardOutputFile(QProcess::nullDevice());
    m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_manager.waitForStarted(10000))
        return false;
    // A manager that has taken the screen names its check window on the root.
    const Connection c = connectTo(m_name);
    if (!c)
        return false;
    // Polls every 20 ms for up to 20 s until the root's _NET_SUPPORTING_WM_CHECK holds a 32-bit
    // value, failing early if openbox exits.
    const xcb_atom_t check = atom(c.get(), "_NET_SUPPORTING_WM_CHECK");
    const QDeadlineTimer deadline(20000);
    while (atomsOf(c.get(), rootOf(c.get()), check).isEmpty()) {
        if (deadline.hasExpired() || m_manager.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString runThisTestIn(const QProcessEnvironment &env, const QString &name)
{
    // The child is this same executable, filtered to the current suite and test, with env as its
    // environment.
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // Waits up to 240 s; the expectations fail the parent test on timeout, a nonzero exit or
    // output without the one-test pass line.
    EXPECT_TRUE(child.waitForFinished(240000)) << name.toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << name.toStdString() << "\n" << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    return output;
}

QString runThisTestOn(const WindowManagerDisplay &display, const char *role)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Marks the child with role=1; QT_SCALE_FACTOR is removed so scaling set for the parent does
    // not reach the child.
    env.insert(QString::fromLatin1(role), QStringLiteral("1"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return runThisTestIn(env, display.name());
}

bool requestMaximised(unsigned long window, bool maximised)
{
    // An empty name makes the connection use DISPLAY.
    const Connection c = connectTo({});
    if (!c)
        return false;
    // An EWMH client message about the window, sent to the root; data32[1] and data32[2] name both
    // maximised states so one request changes both.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = atom(c.get(), "_NET_WM_STATE");
    message.data.data32[0] = maximised ? 1 : 0; // add, remove
    message.data.data32[1] = atom(c.get(), "_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[2] = atom(c.get(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[3] = 2; // a user's own action
    // The substructure masks make the message reach the window manager, which selects substructure
    // redirect on the root.
    xcb_send_event(c.get(), 0, rootOf(c.get()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // A round trip: the server has passed the message on before this connection closes.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> sync(
        xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr), &free);
    // False when the round trip gets no reply.
    return bool(sync);
}

bool isMaximisedByWindowManager(unsigned long window)
{
    const Connection c = connectTo({});
    if (!c)
        return false;
    // True only when both maximised atoms are present; a failed connection or an absent property
    // gives false.
    const QList<xcb_atom_t> state = atomsOf(c.get(), xcb_window_t(window), atom(c.get(), "_NET_WM_STATE"));
    return state.contains(atom(c.get(), "_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(atom(c.get(), "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

} // namespace testsupport
