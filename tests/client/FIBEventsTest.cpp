/*
 * Tests the callback lists, the blob filter table, the main-thread timer and a few platform
 * wrappers. Listener and PlainListener count the calls they get, so a test can see which handlers
 * a list still holds after adds, removes and frees. Fire raises a list's event the way an owner
 * would. A timer's OnTimer runs only when this thread pumps its queue, so the timer tests call
 * PumpEventsUntil to let ticks arrive and give up after a limit. JoinOrDie bounds each wait on
 * another thread, so a deadlock ends the run instead of hanging it.
 */
#include "client/FIBSafeTimer.h"
#include "client/pFIBEventLists.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace qnl;
using namespace std::chrono_literals;

namespace {

// A component: once it is freed, every list drops the handlers it registered, as the second test
// checks.
class Listener : public TComponent {
public:
    using TComponent::TComponent;
    // Keeps the sender so a test can check that the list passed its argument through unchanged.
    void Heard(TObject* Sender) {
        ++Count;
        LastSender = Sender;
    }
    void Other(TObject*) { ++OtherCount; }
    // Matches the three-argument list TCallBackList<TObject*, int, bool>, so a test can check that
    // each argument arrives unchanged.
    void Ended(TObject*, int Action, bool Force) {
        LastAction = Action;
        LastForce = Force;
    }
    int Count = 0;
    int OtherCount = 0;
    TObject* LastSender = nullptr;
    int LastAction = -1;
    bool LastForce = false;
};

// A plain object, not a component: its handlers stay until removed.
class PlainListener : public TObject {
public:
    void Heard(TObject*) { ++Count; }
    int Count = 0;
};

// Walks the list from last to first and skips empty entries, because GetEvent gives an empty
// callback for an index out of range.
void Fire(const TNotifyEventList& List, TObject* Sender) {
    for (int i = List.GetCount() - 1; i >= 0; --i)
        if (auto e = List.GetEvent(i)) e(Sender);
}

// Returns true as soon as Done holds, or false once Limit has passed. With a predicate that never
// holds, it pumps the queue for the whole Limit.
template <class Pred>
bool PumpEventsUntil(Pred Done, std::chrono::milliseconds Limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        PumpMainThread(5);
    }
    return true;
}

// Fails hard instead of hanging when a thread never finishes.
void JoinOrDie(std::thread& T, std::future<void>& Finished) {
    // A stuck thread cannot be joined without hanging, so the run reports a failure and exits at
    // once.
    if (Finished.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "thread is stuck";
        std::_Exit(1);
    }
    T.join();
}

} // namespace

// Add returns the entry's index. Adding the same object and method again returns the existing
// index and leaves the count unchanged.
TEST(CallBackList, AddsEachHandlerOnceAndRemovesByMethod) {
    TNotifyEventList list;
    EXPECT_EQ(list.ClassName(), "TNotifyEventList");
    Listener a, b;
    const int first = list.Add({&a, &Listener::Heard});
    EXPECT_EQ(list.Add({&a, &Listener::Heard}), first);
    EXPECT_EQ(list.Add({&a, &Listener::Other}), 1);   // another method of the same object
    EXPECT_EQ(list.AddEvent({&b, &Listener::Heard}), 2);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.IndexOf({&b, &Listener::Other}), -1);
    // Both an index past the end and -1 give an empty callback rather than failing.
    EXPECT_FALSE(list.GetEvent(3));
    EXPECT_FALSE(list.GetEvent(-1));

    TObject sender;
    Fire(list, &sender);
    EXPECT_EQ(a.Count, 1);
    EXPECT_EQ(a.OtherCount, 1);
    EXPECT_EQ(b.Count, 1);
    EXPECT_EQ(b.LastSender, &sender);

    // Removing entry 0 moves the later entries down, so b's Heard goes from index 2 to index 1.
    list.Remove({&a, &Listener::Heard});
    list.RemoveEvent({&b, &Listener::Other});   // not there: nothing happens
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.IndexOf({&a, &Listener::Heard}), -1);
    EXPECT_EQ(list.IndexOf({&b, &Listener::Heard}), 1);
}

// Each list drops all of the freed listener's entries and keeps the others in their order:
// survivor, then plain.
TEST(CallBackList, AFreedOwnersHandlersAreGoneFromEveryList) {
    TNotifyEventList afterConnect, beforeDisconnect;
    TCallBackList<TObject*, int, bool> endEvents;
    PlainListener plain;
    auto* doomed = new Listener;
    Listener survivor;
    afterConnect.Add({doomed, &Listener::Heard});
    afterConnect.Add({&survivor, &Listener::Heard});
    afterConnect.Add({doomed, &Listener::Other});
    afterConnect.Add({&plain, &PlainListener::Heard});
    beforeDisconnect.Add({doomed, &Listener::Heard});
    endEvents.Add({doomed, &Listener::Ended});
    endEvents.Add({&survivor, &Listener::Ended});

    TObject sender;
    // Index 1 is survivor's entry, because doomed was added first.
    endEvents.GetEvent(1)(&sender, 3, true);
    EXPECT_EQ(survivor.LastAction, 3);
    EXPECT_TRUE(survivor.LastForce);

    // After this, a list must not call the freed listener. The counts below show that only the
    // remaining handlers ran.
    delete doomed;
    EXPECT_EQ(afterConnect.GetCount(), 2);
    EXPECT_EQ(afterConnect.GetEvent(0).Data(), &survivor);
    EXPECT_EQ(afterConnect.GetEvent(1).Data(), &plain);
    EXPECT_EQ(beforeDisconnect.GetCount(), 0);
    EXPECT_EQ(endEvents.GetCount(), 1);
    Fire(afterConnect, &sender);   // nothing calls the freed listener (the sanitizer build would see it)
    EXPECT_EQ(survivor.Count, 1);
    EXPECT_EQ(plain.Count, 1);
}

// A list that goes first must unlink itself from its listeners: otherwise their destruction
// would notify a freed list (the sanitizer build reports that).
TEST(CallBackList, ListsFreedBeforeTheirListenersLeaveNoLinkBehind) {
    // survivor outlives all three lists. Its destruction at the end of the test must not reach the
    // two lists that were freed before it.
    Listener survivor;
    {
        TNotifyEventList list;
        list.Add({&survivor, &Listener::Heard});
    }
    auto* owner = new TComponent;
    auto* owned = new TNotifyEventList(owner);
    owned->Add({&survivor, &Listener::Heard});
    // The list owned by the component is freed with it, so survivor must forget that list as well.
    delete owner;   // frees the owned list with it
    auto later = std::make_unique<TNotifyEventList>();
    later->Add({&survivor, &Listener::Heard});
    EXPECT_EQ(later->GetCount(), 1);
}

// The counters are static so that the lambdas can reach them without capturing anything.
TEST(BlobFilterTable, FindsFirstKeyAndDispatchesOnlyUserSubTypes) {
    static int firstCalls = 0, secondCalls = 0;
    firstCalls = secondCalls = 0;
    TBlobFilterTable table;
    auto first = [](char**, int32_t* Size) {
        ++firstCalls;
        *Size = 1;
    };
    auto second = [](char**, int32_t*) { ++secondCalls; };
    // The table holds a key and two functions: Dispatch calls the first when its flag is true and
    // the second when it is false.
    table.Add(5, first, second);
    table.Add(-3, first, second);
    table.Add(-3, nullptr, nullptr);
    int index = -1;
    // Key -3 was added twice. Find reports index 0, and the dispatches below call `first` and
    // `second`, not the null pair added later.
    EXPECT_TRUE(table.Find(-3, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(table.Find(0, index));
    EXPECT_EQ(index, 2);

    char data[] = "xyz";
    char* buffer = data;
    int32_t size = 3;
    table.Dispatch(&buffer, &size, true, 5);   // sub type 5 is not a user filter
    EXPECT_EQ(firstCalls, 0);
    table.Dispatch(&buffer, &size, true, -3);
    EXPECT_EQ(firstCalls, 1);
    // `first` set the size to 1 through the pointer, so a filter can change how much data follows
    // it.
    EXPECT_EQ(size, 1);
    table.Dispatch(&buffer, &size, false, -3);
    EXPECT_EQ(secondCalls, 1);
    size = 0;
    table.Dispatch(&buffer, &size, false, -3);   // nothing to filter
    EXPECT_EQ(secondCalls, 1);
    // An unknown key gives no function.
    EXPECT_EQ(table.Get(-7, true), nullptr);
}

TEST(FIBCustomTimer, EnabledFromAWorkerFiresOnTheMainThreadOnlyWhilePumped) {
    // Drains what earlier tests left queued, looping while a pump still handles something, so
    // stray ticks do not count here.
    while (PumpMainThread(0) > 0) {
    }
    TFIBCustomTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    std::atomic<int> ticks{0};
    std::thread::id firedOn;
    TObject* sender = nullptr;
    timer.OnTimer = [&](TObject* Sender) {
        firedOn = std::this_thread::get_id();
        sender = Sender;
        ++ticks;
    };
    // The worker sets the interval and starts the timer. The ticks must still run on the main
    // thread.
    std::thread worker([&] {
        timer.SetInterval(10);
        timer.SetEnabled(true);
    });
    worker.join();
    EXPECT_TRUE(timer.Enabled());
    EXPECT_NE(timer.TimerId(), 0u);
    std::this_thread::sleep_for(60ms);
    // Sixty milliseconds is several 10 ms intervals, yet no tick ran: ticks wait in the queue
    // until this thread pumps it.
    EXPECT_EQ(ticks.load(), 0);   // not pumped: nothing fired
    ASSERT_TRUE(PumpEventsUntil([&] { return ticks.load() >= 2; }));
    EXPECT_EQ(firedOn, MainThreadId());
    EXPECT_EQ(sender, &timer);

    // Stopping from another thread clears the timer's id at once, and no more ticks run
    // afterwards.
    std::thread stopper([&] { timer.SetEnabled(false); });
    stopper.join();
    EXPECT_EQ(timer.TimerId(), 0u);
    const int stoppedAt = ticks.load();
    PumpEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks.load(), stoppedAt);
}

// Changing the interval of a stopped timer does not start it. Changing the interval of a running
// timer gives it a new id and keeps it enabled.
TEST(FIBCustomTimer, IntervalChangeRestartsOnlyARunningTimer) {
    TFIBCustomTimer timer;
    timer.SetInterval(50);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.TimerId(), 0u);
    timer.SetEnabled(true);
    const uint32_t id = timer.TimerId();
    timer.SetInterval(20);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_NE(timer.TimerId(), 0u);
    EXPECT_NE(timer.TimerId(), id);
    EXPECT_EQ(timer.Interval(), 20u);

    // A tick for a timer without OnTimer does nothing.
    PumpEventsUntil([] { return false; }, 40ms);
    // Setting OnTimer after ticks were ignored still lets later ticks reach it.
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    EXPECT_TRUE(PumpEventsUntil([&] { return ticks > 0; }));
}

// The handler runs while the main thread is handling a tick. It waits for a thread that starts one
// timer and stops this one, then makes and frees a timer itself. The test passes only if none of
// this blocks.
TEST(FIBCustomTimer, HandlerThatWaitsForAnotherThreadUsingTimersDoesNotDeadlock) {
    TFIBCustomTimer timer;
    timer.SetInterval(5);
    bool done = false;
    timer.OnTimer = [&](TObject*) {
        // Later ticks return at once, so the nested threads and timers are made only once.
        if (done) return;
        done = true;
        // The other thread needs the timer list; the handler waits for it.
        std::promise<void> finished;
        std::future<void> f = finished.get_future();
        std::thread t([&] {
            TFIBCustomTimer other;
            other.SetEnabled(true);
            timer.SetEnabled(false);
            finished.set_value();
        });
        JoinOrDie(t, f);
        // And the handler itself may free and create timers.
        auto extra = std::make_unique<TFIBCustomTimer>();
        extra->SetEnabled(true);
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpEventsUntil([&] { return done; }));
    EXPECT_FALSE(timer.Enabled());
}

// The main thread pumps ticks while the worker frees the timer in the middle of a handler. The
// test expects the free to wait until the handler ends.
TEST(FIBCustomTimer, FreedFromAWorkerWhileItsEventRunsWaitsForTheHandler) {
    auto* timer = new TFIBCustomTimer;
    timer->SetInterval(5);
    std::atomic<bool> inHandler{false}, handlerDone{false}, freed{false};
    bool handlerFinishedFirst = false;
    timer->OnTimer = [&](TObject* Sender) {
        // exchange lets only the first tick in. The tick that the worker waits for is that first
        // one.
        if (inHandler.exchange(true)) return;
        std::this_thread::sleep_for(50ms);
        // Sender is still alive: the worker's free waits for this handler.
        EXPECT_EQ(static_cast<TFIBCustomTimer*>(Sender)->ClassName(), "TFIBCustomTimer");
        handlerDone = true;
    };
    timer->SetEnabled(true);
    std::thread worker([&] {
        while (!inHandler) std::this_thread::sleep_for(1ms);
        delete timer;
        // handlerDone is read right after the free returns. It is true only if the free waited for
        // the handler.
        handlerFinishedFirst = handlerDone;
        freed = true;
    });
    EXPECT_TRUE(PumpEventsUntil([&] { return freed.load(); }));
    worker.join();
    EXPECT_TRUE(handlerFinishedFirst);
}

TEST(FIBPlatform, WrappersAnswerTheirPlatformFacts) {
    // The bounds assume TickCount counts milliseconds: a 20 ms sleep has to show at least 20.
    const uint32_t t0 = TickCount();
    std::this_thread::sleep_for(20ms);
    const uint32_t elapsed = TickCount() - t0;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 2000u);
    EXPECT_EQ(ApplicationPath().back(), '/');
    EXPECT_EQ(CurrentThreadID(), MainThreadId());
    // The quit is posted from another thread before the loop runs, so RunMainThreadLoop sees it at
    // once and returns 0.
    std::thread([] { PostQuit(); }).join();
    EXPECT_EQ(RunMainThreadLoop(), 0);
}
