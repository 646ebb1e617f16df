#include "projectanswers.h"

#include "projectstage.h"

#include <QPointer>
#include <QTimer>

namespace routereel {

ProjectAnswers::ProjectAnswers(ProjectStage &stage, QObject *parent)
    : QObject(parent), m_stage(stage)
{
    // Only once the stage has run what may run: what an answer asked for goes first.
    connect(&m_stage, &ProjectStage::advanced, this, &ProjectAnswers::takeWaiting);
}

ProjectAnswers::Answer ProjectAnswers::answering()
{
    ++m_answers;
    emit changed();
    return Answer(nullptr, [self = QPointer<ProjectAnswers>(this)](void *) {
        if (self)
            self->answered();
    });
}

bool ProjectAnswers::isAnswering() const
{
    return m_answers > 0 || m_stage.isRunning();
}

void ProjectAnswers::answered()
{
    if (--m_answers > 0)
        return;
    emit changed();
    // Queued: what the answer asks for right after it closes is asked first.
    QTimer::singleShot(0, &m_stage, &ProjectStage::advance);
}

void ProjectAnswers::whenAnswered(std::function<void()> command, const QString &what)
{
    if (!isAnswering() && m_waiting.empty()) {
        command();
        return;
    }
    m_waiting.push_back({std::move(command), what});
    emit changed();
}

QStringList ProjectAnswers::waiting() const
{
    QStringList what;
    for (const Waiting &waiting : m_waiting)
        what << waiting.what;
    return what;
}

void ProjectAnswers::setEnding(bool ending)
{
    m_ending = ending;
}

void ProjectAnswers::takeWaiting()
{
    while (!m_waiting.empty() && (m_answers == 0 || m_ending) && !m_stage.isRunning()) {
        const Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        waiting.run();
    }
}

} // namespace routereel
