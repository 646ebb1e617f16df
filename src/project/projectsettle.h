#pragma once

namespace routereel {

class ProjectAnswers;
class ProjectStage;

// At exit, with no window's wait left to come back to: carries out what the
// stage holds, in its order, until nothing is left or no entry has ended for
// the bound. What each kind of entry needs:
// - read:    waited for on the file queue, then applied;
// - hold:    waited for, with this thread's events delivered (user input
//            excluded), since what it brings lands on this thread;
// - command: run in its turn once everything before it has been applied or
//            has landed, as at any other time (a Save writes its file);
// - restore: waited for as a hold, for the commands that wait for it.
// What was handed over runs too: the user's answers hold nothing back now.
class ProjectSettle {
public:
    ProjectSettle(ProjectStage &stage, ProjectAnswers &answers);

    // True when nothing is left; else the stage's and the answers' lists name what is.
    bool settle(int stillMs);

private:
    bool isIdle() const;

    ProjectStage &m_stage;
    ProjectAnswers &m_answers;
};

} // namespace routereel
