#include "projectsettle.h"

#include "projectanswers.h"
#include "projectfilequeue.h"
#include "projectstage.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace routereel {

ProjectSettle::ProjectSettle(ProjectStage &stage, ProjectAnswers &answers)
    : m_stage(stage), m_answers(answers)
{
}

bool ProjectSettle::isIdle() const
{
    return m_stage.isIdle() && m_answers.isEmpty();
}

bool ProjectSettle::settle(int stillMs)
{
    m_answers.setEnding(true);
    // A limit for what does not answer, never for what is slow: every entry's end resets it.
    QDeadlineTimer still(stillMs);
    quint64 last = m_stage.carriedOut();
    const auto slice = [&still] { return int(std::clamp<qint64>(still.remainingTime(), 0, 100)); };
    m_stage.advance();
    while (!isIdle() && !still.hasExpired()) {
        if (m_stage.waitsForRead()) {
            // A read ends on the file queue: no event of this thread is needed to see it end.
            ProjectFileQueue::waitForIdle(slice());
        } else {
            // Holds and restores land through this thread's events. Every change of the
            // stage ends the wait early.
            QEventLoop wait;
            QObject::connect(&m_stage, &ProjectStage::stageChanged, &wait, &QEventLoop::quit);
            QObject::connect(&m_answers, &ProjectAnswers::changed, &wait, &QEventLoop::quit);
            QTimer::singleShot(slice(), &wait, &QEventLoop::quit);
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
        m_stage.advance();
        if (m_stage.carriedOut() != last) {
            last = m_stage.carriedOut();
            still.setRemainingTime(stillMs);
        }
    }
    m_answers.setEnding(false);
    return isIdle();
}

} // namespace routereel
