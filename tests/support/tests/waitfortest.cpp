#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

using testsupport::ThreadsAtWork;

namespace {

constexpr char name[] = "waitfortest";

// A named thread that waits, having started one that spins (or none): the started
// one works under the name it took on, as a decoder's threads do under a deck's.
class NamedThreads {
public:
    explicit NamedThreads(bool childSpins)
    {
        std::unique_lock lock(m_mutex);
        m_named = std::thread([this, childSpins] {
            pthread_setname_np(pthread_self(), name);
            std::thread child;
            if (childSpins)
                child = std::thread([this] { while (!m_release.load()) {} });
            std::unique_lock lock(m_mutex);
            m_started = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_release.load(); });
            lock.unlock();
            if (child.joinable())
                child.join();
        });
        m_changed.wait(lock, [this] { return m_started; });
    }
    ~NamedThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        m_named.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    std::atomic<bool> m_release{false};
    std::thread m_named;
};

} // namespace

TEST(WaitWhileMoving, ThreadsOfANameMoveWhileOneOfThemOrOneTheyStartedWorks)
{
    for (const bool childSpins : {true, false}) {
        SCOPED_TRACE(childSpins ? "a started thread spins" : "all of them wait");
        NamedThreads threads(childSpins);
        ThreadsAtWork work(name);
        work.moved(); // the first look tells nothing
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        work.moved(); // nor one that may still see the wait begin
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(work.moved(), childSpins);
    }
}

TEST(WaitWhileMoving, GivesUpOnlyWhenNothingMoved)
{
    int looks = 0;
    // However short the stillness allowed, a wait that moves goes on to its end.
    EXPECT_TRUE(testsupport::waitWhileMoving([&] { return looks == 3; }, [&] { return ++looks > 0; }, 1));
    EXPECT_FALSE(testsupport::waitWhileMoving([] { return false; }, [] { return false; }, 1));
}
