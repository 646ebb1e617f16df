/*
 * Holds a quit until the work the user asked for has finished. start() routes the session's stage,
 * answers and file-work signals, plus a 250 ms poll, into update(). update() finishes with the
 * done callback once the session is settled; otherwise it tracks the list of pending work. After
 * showAfterMs, or when the work stands still for unansweredAfterMs, a window-modal dialog lists
 * that work and offers Quit Now (give up and finish as done) or Cancel (finish as kept). end()
 * acts only once: it stops the timers, cuts the signal connections, hides the dialog and posts the
 * chosen callback to the event loop.
 */
#include "quitwait.h"

#include "base/atomicfile.h"
#include "project/projectsession.h"
#include "ui/main/windowanswers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace routereel {

namespace {

// Poll interval for work that ends without a signal, such as a last backup copy.
constexpr int recheckMs = 250;

} // namespace

QuitWait::QuitWait(ProjectSession &session, QWidget &window, QObject *parent)
    : QObject(parent), m_session(session), m_window(window)
{
    m_unanswered.setSingleShot(true);
    m_unanswered.setInterval(unansweredAfterMs);
    connect(&m_unanswered, &QTimer::timeout, this, [this] {
        // The list has not changed for unansweredAfterMs, so the dialog now also names the first
        // item as not answering.
        m_standing = true;
        showDialog();
    });
    m_show.setSingleShot(true);
    m_show.setInterval(showAfterMs);
    connect(&m_show, &QTimer::timeout, this, &QuitWait::showDialog);
    m_recheck.setInterval(recheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &QuitWait::update);
}

QuitWait::~QuitWait()
{
    // The dialog is a child of the window, not of this object, so it is deleted here. The QPointer
    // is null if the window already deleted it.
    delete m_dialog;
}

QDialog *QuitWait::dialog() const
{
    return m_dialog;
}

void QuitWait::start(std::function<void()> done, std::function<void()> kept)
{
    m_done = std::move(done);
    m_kept = std::move(kept);
    // These connections are cut again in end().
    connect(&m_session.stage(), &ProjectStage::stageChanged, this, &QuitWait::update);
    connect(&m_session.answers(), &ProjectAnswers::changed, this, &QuitWait::update);
    connect(&m_session, &ProjectSession::fileWorkChanged, this, &QuitWait::update);
    m_show.start();
    m_recheck.start();
    m_unanswered.start();
    // The first check is posted, not called, so start() returns before any callback can run.
    QTimer::singleShot(0, this, &QuitWait::update);
}

void QuitWait::keep()
{
    end(m_kept);
}

void QuitWait::update()
{
    if (m_ended)
        return;
    if (m_session.isSettled()) {
        end(m_done);
        return;
    }
    const QStringList what = m_session.quitWaitsFor();
    // A change in the list clears the standing mark and starts the 5 s count again. If [Import,
    // Save] becomes [Save] at 4 s, Save is named as not answering only at 9 s, if it is still
    // pending.
    if (what != m_what) {
        m_what = what;
        m_standing = false;
        m_unanswered.start();
    }
    if (m_dialog)
        retell();
}

void QuitWait::showDialog()
{
    if (m_ended)
        return;
    // The dialog is built once; later calls only refresh its text and reopen it.
    if (!m_dialog) {
        m_dialog = new QDialog(&m_window);
        m_dialog->setObjectName(QStringLiteral("quitWait"));
        // The quit's own message holds back nothing the user asked for.
        m_dialog->setProperty(WindowAnswers::notAnswering, true);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setWindowTitle(QStringLiteral("routereel"));
        auto *layout = new QVBoxLayout(m_dialog);
        m_text = new QLabel(m_dialog);
        m_text->setObjectName(QStringLiteral("quitWaitText"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setMinimumWidth(360);
        layout->addWidget(m_text);
        auto *buttons = new QDialogButtonBox(m_dialog);
        QPushButton *quit = buttons->addButton(tr("Quit Now"), QDialogButtonBox::DestructiveRole);
        quit->setObjectName(QStringLiteral("quitNow"));
        quit->setAccessibleName(tr("Quit now, giving up what is left"));
        // Enter does not trigger Quit Now; Cancel, set as default below, takes it, so a stray key
        // keeps the work.
        quit->setAutoDefault(false);
        QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelQuit"));
        cancel->setAccessibleName(tr("Cancel the quit"));
        cancel->setDefault(true);
        layout->addWidget(buttons);
        connect(quit, &QPushButton::clicked, this, &QuitWait::quitNow);
        connect(cancel, &QPushButton::clicked, m_dialog, &QDialog::reject);
        // Escape or the close button: the user keeps the application and its work.
        connect(m_dialog, &QDialog::rejected, this, [this] { end(m_kept); });
    }
    retell();
    if (!m_dialog->isVisible())
        m_dialog->open();
}

void QuitWait::retell()
{
    QString text = tr("Quitting once these are carried out:");
    for (const QString &item : m_what)
        text += QStringLiteral("\n• ") + item;
    // Only the first item is named. Its seconds come from unansweredAfterMs / 1000, which is 5.
    if (m_standing && !m_what.isEmpty()) {
        const QString file = m_session.quitWaitsOn();
        text += QStringLiteral("\n\n")
            + (file.isEmpty() ? tr("%1 has not answered for %2 seconds.").arg(m_what.first()).arg(unansweredAfterMs / 1000)
                              : tr("%1 has not answered for %2 seconds; it waits on \"%3\".")
                                    .arg(m_what.first())
                                    .arg(unansweredAfterMs / 1000)
                                    .arg(QDir::toNativeSeparators(file)));
    }
    // Unlike the standing note, this line names every pending item, joined by commas.
    text += QStringLiteral("\n\n") + tr("Quit Now gives up: %1").arg(m_what.join(QStringLiteral(", ")));
    m_text->setText(text);
    // The window grows with what it tells.
    m_dialog->adjustSize();
}

void QuitWait::quitNow()
{
    if (m_ended)
        return;
    // The user's own word: only now is what is left not carried out.
    m_session.giveUpBeforeQuit(tr("The user quit without waiting."));
    abandonUnfinishedWrites();
    end(m_done);
}

void QuitWait::end(const std::function<void()> &then)
{
    // std::exchange returns the old flag, so a second call, such as Cancel after keep(), does
    // nothing.
    if (std::exchange(m_ended, true))
        return;
    m_show.stop();
    m_recheck.stop();
    m_unanswered.stop();
    m_session.disconnect(this);
    m_session.stage().disconnect(this);
    m_session.answers().disconnect(this);
    if (m_dialog) {
        // After this, a later reject of the hidden dialog cannot reach end() again.
        m_dialog->disconnect(this);
        m_dialog->hide();
    }
    // The callback is copied and runs from the event loop, after end() has returned. An empty
    // callback is skipped.
    QTimer::singleShot(0, this, [then] {
        if (then)
            then();
    });
}

} // namespace routereel
