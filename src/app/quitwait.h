#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace routereel {

class ProjectSession;

// The quit waits, in the window, for the commands the user gave before it (an
// import, an open, a Save): it lists those still under way, each going as it
// ends, and has no limit of its own. A command that has not ended for
// unansweredAfterMs is named with the file it waits on. Cancel (Escape, the
// close button) keeps the application open; only Quit Now gives up what is
// left, and says what.
class QuitWait : public QObject {
    Q_OBJECT

public:
    static constexpr int unansweredAfterMs = 5000;
    // Nothing is shown for a wait shorter than this (a last write of the autosave).
    static constexpr int showAfterMs = 300;

    QuitWait(ProjectSession &session, QWidget &window, QObject *parent = nullptr);
    ~QuitWait() override;

    // Once, from the event loop: `done` when the window may go, `kept` when the
    // quit is called off (the user's Cancel, or keep()).
    void start(std::function<void()> done, std::function<void()> kept);
    // A command failed and its alert is shown: the user decides again.
    void keep();
    // The dialog while it is shown (tests, screenshots).
    QDialog *dialog() const;

private:
    void update();
    void showDialog();
    void retell();
    void quitNow();
    void end(const std::function<void()> &then);

    ProjectSession &m_session;
    QWidget &m_window;
    std::function<void()> m_done;
    std::function<void()> m_kept;
    QStringList m_what;
    // Restarted whenever a command ends or comes: what outlasts it does not answer.
    QTimer m_unanswered;
    QTimer m_show;
    // What ends without a signal of its own (a last session's backup copy).
    QTimer m_recheck;
    bool m_standing = false;
    bool m_ended = false;
    QPointer<QDialog> m_dialog;
    QLabel *m_text = nullptr;
};

} // namespace routereel
