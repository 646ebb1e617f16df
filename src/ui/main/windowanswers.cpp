#include "windowanswers.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace routereel {

namespace {

// Whether `window` owns `dialog`, however many windows lie between them (an
// alert over a sheet). QWidget::isAncestorOf stops at the first window, which
// every dialog is.
bool ownedBy(const QWidget *dialog, const QWidget &window)
{
    for (const QWidget *p = dialog->parentWidget(); p; p = p->parentWidget()) {
        if (p == &window)
            return true;
    }
    return false;
}

} // namespace

WindowAnswers::WindowAnswers(QWidget &window, ProjectAnswers &answers)
    : QObject(&window), m_window(window), m_answers(&answers)
{
    qApp->installEventFilter(this);
}

WindowAnswers::~WindowAnswers()
{
    qApp->removeEventFilter(this);
}

bool WindowAnswers::isAnswering(const QWidget *dialog) const
{
    return std::any_of(m_open.cbegin(), m_open.cend(), [dialog](const Open &o) { return o.dialog == dialog; });
}

bool WindowAnswers::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !widget->isWindow() || widget == &m_window)
        return false;
    // Closed, not only out of sight: a minimised window takes its dialogs along
    // without anyone answering them (that hide is the system's, not the dialog's).
    if (type == QEvent::Hide && widget->isHidden())
        closed(widget);
    if (type == QEvent::Show)
        opened(widget);
    return false;
}

void WindowAnswers::opened(QWidget *dialog)
{
    if (dialog == m_keysOnShow) {
        m_keysOnShow.clear();
        giveKeysTo(dialog);
    }
    // A modal dialog of this window (QDialog::exec() makes one application-modal).
    if (!m_answers || !dialog->isModal() || !ownedBy(dialog, m_window) || dialog->property(notAnswering).toBool()
        || isAnswering(dialog))
        return;
    m_open.push_back({dialog, m_answers->answering()});
    connect(dialog, &QObject::destroyed, this, [this, dialog] { closed(dialog); });
}

void WindowAnswers::closed(const QObject *dialog)
{
    std::erase_if(m_open, [dialog](const Open &o) { return o.dialog == dialog || !o.dialog; });
}

QWidget *WindowAnswers::topmost() const
{
    for (auto o = m_open.crbegin(); o != m_open.crend(); ++o) {
        if (o->dialog)
            return o->dialog;
    }
    return nullptr;
}

void WindowAnswers::bringToFront()
{
    if (m_window.isMinimized())
        m_window.showNormal();
    m_window.raise();
    QWidget *dialog = topmost();
    if (!dialog) {
        m_window.activateWindow();
        return;
    }
    // Restored with its window by the window manager, it is shown again a moment later.
    if (!dialog->isVisible())
        m_keysOnShow = dialog;
    else
        giveKeysTo(dialog);
}

void WindowAnswers::giveKeysTo(QWidget *dialog)
{
    dialog->raise();
    dialog->activateWindow();
    if (!dialog->focusWidget())
        dialog->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace routereel
