#include "support/waitfor.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <pthread.h>

TEST(WaitWhileMoving, ThreadsOfANameMoveWhileOneOfThemOrOneTheyStartedWorks)
{
    for (const bool childSpins : {true, false}) {
        SCOPED_TRACE(childSpins ? "a started thread spins" : "all of them wait");
        // A named thread that waits, having started one that spins (or none): the
        // started one works under the name it took on, as a decoder's do under a deck's.
        std::atomic<bool> release{false};
        std::promise<void> started, released;
        std::thread named([&] {
            pthread_setname_np(pthread_self(), "waitfortest");
            std::thread child([&] { while (childSpins && !release.load()) {} });
            started.set_value();
            released.get_future().wait();
            child.join();
        });
        started.get_future().wait();
        testsupport::ThreadsAtWork work("waitfortest");
        for (int look = 0; look < 2; ++look) { // the first tells nothing, the next may see the wait begin
            work.moved();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(work.moved(), childSpins);
        release = true;
        released.set_value();
        named.join();
    }
}

TEST(WaitWhileMoving, GivesUpOnlyWhenNothingMoved)
{
    int looks = 0;
    // However short the stillness allowed, a wait that moves goes on to its end.
    EXPECT_TRUE(testsupport::waitWhileMoving([&] { return looks == 3; }, [&] { return ++looks > 0; }, 1));
    EXPECT_FALSE(testsupport::waitWhileMoving([] { return false; }, [] { return false; }, 1));
}

TEST(WaitWhileMoving, AProcessMovesWhileAThreadOfItWorksAndStopsWhenAllWait)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted());
    testsupport::ThreadsAtWork asleep(QList<qint64>{sleeper.processId()});
    // Once its start is done, nothing of it moves again.
    EXPECT_TRUE(testsupport::waitFor([&] { return !asleep.moved(); }, 60000));
    std::atomic<bool> release{false};
    std::thread spinner([&] { while (!release.load()) {} });
    testsupport::ThreadsAtWork self(QList<qint64>{QCoreApplication::applicationPid()});
    for (int look = 0; look < 3; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(self.moved()) << look;
    }
    release = true;
    spinner.join();
    sleeper.kill();
    sleeper.waitForFinished();
}
