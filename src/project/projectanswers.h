#pragma once

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace routereel {

class ProjectStage;

// While the user answers something (a panel, sheet or alert is open, or a
// command of the stage runs), files handed over from outside wait for the
// answer and for what it asks of the stage. Main thread only.
class ProjectAnswers : public QObject {
    Q_OBJECT

public:
    explicit ProjectAnswers(ProjectStage &stage, QObject *parent = nullptr);

    // Held while the user answers something the stage does not run itself (a
    // panel, a sheet, an alert), and for what the answer starts until it has
    // been asked of the stage. The answer ends when the last copy goes.
    using Answer = std::shared_ptr<void>;
    [[nodiscard]] Answer answering();
    // The user is answering something, or a command of the stage runs.
    bool isAnswering() const;
    // Something handed over from outside (a later launch's file): runs at once,
    // or once the user has answered and what the answer asked for is queued.
    void whenAnswered(std::function<void()> command, const QString &what);

    // What was handed over and still waits, by the names given.
    QStringList waiting() const;
    bool isEmpty() const { return m_waiting.empty(); }
    // The application ends: what the user answers holds back nothing handed over.
    void setEnding(bool ending);
    // The window goes: nothing handed over runs any more.
    void abandon() { m_waiting.clear(); }

signals:
    void changed();

private:
    void answered();
    void takeWaiting();

    ProjectStage &m_stage;
    struct Waiting {
        std::function<void()> run;
        QString what;
    };
    std::deque<Waiting> m_waiting;
    int m_answers = 0;
    bool m_ending = false;
};

} // namespace routereel
