#pragma once

#include "project/projectanswers.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace routereel {

// Every panel, sheet and alert of the window that is open holds the project's
// answer: what it shows is what the user answers, so nothing is applied
// behind it and files handed over meanwhile wait for it. A dialog with the
// property `notAnswering` set (the quit's own wait) holds nothing.
class WindowAnswers : public QObject {
    Q_OBJECT

public:
    static constexpr const char *notAnswering = "routereelNotAnswering";

    WindowAnswers(QWidget &window, ProjectAnswers &answers);
    ~WindowAnswers() override;

    // Whether `dialog` is being answered: a modal dialog of this window, shown and
    // not closed since. Out of sight with its minimised window, it still is.
    bool isAnswering(const QWidget *dialog) const;
    // The window to the front, with what the user answers on top and given the
    // keys (the window itself takes no keys while a dialog of it is open).
    void bringToFront();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Open {
        QPointer<QWidget> dialog;
        ProjectAnswers::Answer answer;
    };
    void opened(QWidget *dialog);
    void closed(const QObject *dialog);
    QWidget *topmost() const;
    static void giveKeysTo(QWidget *dialog);

    QWidget &m_window;
    QPointer<ProjectAnswers> m_answers;  // goes before this, with the window's session
    std::vector<Open> m_open;        // in the order shown: the last is on top
    QPointer<QWidget> m_keysOnShow;  // out of sight when brought forward: given the keys once shown
};

} // namespace routereel
