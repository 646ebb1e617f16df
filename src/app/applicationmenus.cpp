/*
 * Builds the window's File, Edit and Help menus. It reuses the window's own save, open, undo and
 * redo actions and adds quit, help, update-check and About items that call slots on this object.
 * Every title and label starts empty and is filled by retranslate(), which the constructor calls
 * last and the event filter calls again on each language change of the window. Quit and the
 * close-window shortcuts both end in the window's close(), so they take the same path as the
 * window's close button.
 */
#include "applicationmenus.h"

#include "updatechecker.h"

#include "ui/main/mainwindow.h"
#include "ui/main/windowcommands.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>

namespace routereel {

ApplicationMenus::ApplicationMenus(MainWindow &window, UpdateChecker &checker, AppLinks links, QObject *parent)
    : QObject(parent), m_window(window), m_checker(checker), m_links(std::move(links))
{
    QMenuBar *bar = window.menuBar();
    m_file = bar->addMenu(QString());
    m_file->setObjectName(QStringLiteral("fileMenu"));
    // The window's own commands: their shortcuts work whether a menu shows them or not.
    WindowCommands &commands = window.commands();
    m_file->addActions({commands.saveProject(), commands.saveProjectAs(), commands.openProject()});
    m_file->addSeparator();
    // Quit is wired like the items built by add(), with Ctrl+Q as its shortcut.
    m_quit = add(m_file, QKeySequence(Qt::CTRL | Qt::Key_Q), &ApplicationMenus::quit);
    // The role lets Qt place the item where the platform expects Quit.
    m_quit->setMenuRole(QAction::QuitRole);
    // Quit is the application's: it works from the About box and the export's look for clips too.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);

    m_edit = bar->addMenu(QString());
    m_edit->setObjectName(QStringLiteral("editMenu"));
    m_edit->addActions({commands.undo(), commands.redo()});

    m_help = bar->addMenu(QString());
    m_help->setObjectName(QStringLiteral("helpMenu"));
    m_helpItem = add(m_help, {}, &ApplicationMenus::openHelp);
    // Without a valid help link the item stays hidden, and openHelp checks the link again anyway.
    m_helpItem->setVisible(m_links.help.isValid());
    m_checkUpdates = add(m_help, {}, &ApplicationMenus::checkForUpdates);
    m_checkUpdates->setVisible(checker.endpoint().isValid());
    // The separator shows only when Help or Check for Updates above it shows. With neither a help
    // link nor an update endpoint, About stands alone with no leading separator.
    m_help->addSeparator()->setVisible(m_helpItem->isVisible() || m_checkUpdates->isVisible());
    m_aboutItem = add(m_help, {}, &ApplicationMenus::showAbout);
    m_aboutItem->setMenuRole(QAction::AboutRole);

    // Closing the window ends the application: Ctrl+W takes the quit road, questions included.
    // A sheet is a window of its own, so the shortcut does not reach past it.
    m_closeWindow = new QAction(&window);
    m_closeWindow->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W)});
    connect(m_closeWindow, &QAction::triggered, this, &ApplicationMenus::quit);
    // Added to the window rather than to a menu, so its shortcuts are active while the action
    // appears in no menu.
    window.addAction(m_closeWindow);

    window.installEventFilter(this);
    // Called last, because it sets text on every menu and action created above.
    retranslate();
}

// The action starts untitled, and retranslate() names it. An empty key sequence, as passed for the
// Help items, means no shortcut.
QAction *ApplicationMenus::add(QMenu *menu, const QKeySequence &shortcut, void (ApplicationMenus::*slot)())
{
    QAction *action = menu->addAction(QString());
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

bool ApplicationMenus::eventFilter(QObject *watched, QEvent *event)
{
    // Only the window's language change is handled. The event is still passed on, so the window
    // reacts to it as well.
    if (watched == &m_window && event->type() == QEvent::LanguageChange)
        retranslate();
    return QObject::eventFilter(watched, event);
}

void ApplicationMenus::retranslate()
{
    m_file->setTitle(tr("&File"));
    m_quit->setText(tr("Quit"));
    m_edit->setTitle(tr("&Edit"));
    m_help->setTitle(tr("&Help"));
    m_helpItem->setText(tr("routereel Help"));
    m_checkUpdates->setText(tr("Check for Updates…"));
    m_aboutItem->setText(tr("About routereel"));
    m_closeWindow->setText(tr("Close Window"));
}

void ApplicationMenus::quit()
{
    // The close goes through the window's close guard, which ApplicationShell installs, so the
    // quit questions apply here.
    m_window.close();
}

void ApplicationMenus::checkForUpdates()
{
    // Returns at once; the check answers with its own alert.
    m_checker.check(false);
}

void ApplicationMenus::openHelp()
{
    // The link gets an "app_help" source tag from AppLinks::withSource before it opens in the
    // browser.
    if (m_links.help.isValid())
        QDesktopServices::openUrl(AppLinks::withSource(m_links.help, QStringLiteral("app_help")));
}

QMessageBox *ApplicationMenus::aboutBox() const
{
    return m_about;
}

void ApplicationMenus::showAbout()
{
    // While a box is still held, showing About again brings that box forward instead of building a
    // second one.
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    // Both the address and the shown text are HTML-escaped, so neither can break the rich-text
    // markup.
    const auto link = [](const QUrl &url, const QString &text) {
        return QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
    };
    QStringList credits;
    // Each credit line appears only when its data is present. With none, the informative text is
    // empty.
    if (m_links.website.isValid())
        credits << tr("Website: ")
                + link(AppLinks::withSource(m_links.website, QStringLiteral("app_about")),
                       m_links.website.toString(QUrl::StripTrailingSlash));
    if (!m_links.authorHandle.isEmpty()) {
        const QString handle = QLatin1Char('@') + m_links.authorHandle;
        credits << tr("Author: ")
                + (m_links.authorProfile.isValid() ? link(m_links.authorProfile, handle) : handle.toHtmlEscaped());
    }
    m_about = new QMessageBox(&m_window);
    m_about->setObjectName(QStringLiteral("aboutBox"));
    // The box deletes itself when the user closes it.
    m_about->setAttribute(Qt::WA_DeleteOnClose);
    m_about->setWindowTitle(tr("About routereel"));
    m_about->setTextFormat(Qt::RichText);
    m_about->setText(QStringLiteral("<p style=\"font-size:16px\"><b>routereel</b></p>")
                     + tr("Version %1").arg(UpdateChecker::currentVersion()).toHtmlEscaped());
    m_about->setInformativeText(credits.join(QStringLiteral("<br>")));
    // Every label of the box opens its links in the browser and lets them be clicked and focused.
    for (QLabel *label : m_about->findChildren<QLabel *>()) {
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
    // This relies on the object name of the message box's informative label. If no label has that
    // name, the width is simply left as it is.
    if (auto *credits = m_about->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        credits->setMinimumWidth(260);  // an address on one line
    m_about->setStandardButtons(QMessageBox::Close);
    // The box is non-modal, so the main window stays usable while it is open.
    m_about->setWindowModality(Qt::NonModal);
    m_about->show();
}

} // namespace routereel
