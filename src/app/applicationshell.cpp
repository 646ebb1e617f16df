#include "applicationshell.h"

#include "appdelegate.h"
#include "quitwait.h"
#include "applicationmenus.h"
#include "singleinstance.h"
#include "updatechecker.h"

#include "export/exportqueue.h"
#include "project/projectsession.h"
#include "ui/main/exportaction.h"
#include "ui/main/mainwindow.h"
#include "ui/state/windowstate.h"

#include <QCoreApplication>

namespace routereel {

ApplicationShell::Options::Options()
    : updateTimeoutMs(UpdateChecker::defaultTimeoutMs), quitWaitLimitMs(AppDelegate::defaultQuitWaitLimitMs)
{
}

ApplicationShell::ApplicationShell(MainWindow &window, Options options)
    : m_window(window), m_delegate(std::make_unique<AppDelegate>(&window))
{
    m_delegate->setExportQueue(&window.exportQueue());
    m_delegate->setLogStore(&window.logStore());
    m_delegate->setQuitWaitLimitMs(options.quitWaitLimitMs);
    connect(m_delegate.get(), &AppDelegate::openProjectURL, this, &ApplicationShell::openProjectURL);
    connect(m_delegate.get(), &AppDelegate::terminate, this, [this] {
        quitting();
        if (settleBeforeClose())
            closeNow();
    });
    // A command that fails during the quit stops it at its alert: the user decides again.
    const auto stopAtFailure = [this] {
        if (m_quitWait && m_window.windowState().showError())
            m_quitWait->keep();
    };
    // An alert still shown takes the new text.
    connect(&window.windowState(), &WindowState::showErrorChanged, this, stopAtFailure);
    connect(&window.windowState(), &WindowState::errorMessageChanged, this, stopAtFailure);
    // The close button, Ctrl+W and Quit all end here.
    window.setCloseGuard([this] { return mayClose(); });
    // No menu of toolbar toggles over the toolbar.
    window.setContextMenuPolicy(Qt::NoContextMenu);

    m_checker = new UpdateChecker({options.links.updateServer, options.updateTimeoutMs, options.now}, this);
    m_checker->setWindow(&window);
    window.setUpdateCheck([this] { m_checker->checkOnLaunchIfNeeded(); });
    m_menus = new ApplicationMenus(window, *m_checker, options.links, this);
}

ApplicationShell::~ApplicationShell()
{
    m_window.setCloseGuard({});
    m_window.setUpdateCheck({});
}

bool ApplicationShell::mayClose()
{
    if (m_mayClose)
        return true;
    if (m_quitWait)
        return false;  // the quit under way closes the window
    // An export's start check under way ends as its Cancel does: nothing starts during the quit.
    m_window.exportAction().endStart();
    const AppDelegate::TerminateReply reply = m_delegate->applicationShouldTerminate();
    if (reply != AppDelegate::TerminateReply::now && m_delegate->isTerminating())
        quitting();
    if (reply != AppDelegate::TerminateReply::now)
        return false;
    return settleBeforeClose();
}

bool ApplicationShell::settleBeforeClose()
{
    if (m_window.session().isSettled()) {
        m_mayClose = true;
        quitting();
        return true;
    }
    // What the user asked before the quit is carried out first, in the window;
    // files handed over meanwhile join it.
    m_quitWait = new QuitWait(m_window.session(), m_window, this);
    m_quitWait->start(
        [this] {
            m_quitWait->deleteLater();
            afterWait();
        },
        [this] { m_quitWait->deleteLater(); });
    return false;
}

void ApplicationShell::afterWait()
{
    // Exports already stopped for this quit: nothing new could be queued since.
    if (m_delegate->isTerminating()) {
        closeNow();
        return;
    }
    // Something queued meanwhile meets the export question like any other quit.
    switch (m_delegate->applicationShouldTerminate()) {
    case AppDelegate::TerminateReply::now:
        closeNow();
        break;
    case AppDelegate::TerminateReply::later:
        quitting();  // terminate() follows once the export has stopped
        break;
    case AppDelegate::TerminateReply::cancel:
        break;
    }
}

void ApplicationShell::closeNow()
{
    quitting();
    m_mayClose = true;
    m_window.close();
    QCoreApplication::quit();
}

// Files handed over from now on would be dropped with the window: the later
// launch waits for this one to end and opens them itself.
void ApplicationShell::quitting()
{
    if (m_instance)
        m_instance->refuseHandOvers();
}

void ApplicationShell::attach(SingleInstance &instance)
{
    m_instance = &instance;
    connect(&instance, &SingleInstance::received, this, [this](const QList<QUrl> &urls) {
        m_window.bringToFront();
        openURLs(urls);
    });
}

void ApplicationShell::openURLs(const QList<QUrl> &urls)
{
    m_delegate->openProjectURLs(urls);
}

void ApplicationShell::openProjectURL(const QUrl &url)
{
    // Before the first show the window opens it in place of the last session.
    if (!m_window.session().didAttemptAutoRestore())
        m_window.setPendingOpenURL(url);
    else
        m_window.openProjectURL(url);
}

} // namespace routereel
