/*
 * Checks published properties and the notification center. An assignment first announces itself,
 * synchronously, to the object-wide and per-property will-change observers while the old value is
 * still stored. It then reports to after-change observers on a later executor turn. Notifications
 * are also delivered later, matched by name and an optional object. The fixture makes a manual
 * executor current, so those later turns run only at runUntilIdle.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/NotificationCenter.h"
#include "async/Published.h"

namespace nocturo::async {
namespace {

class PublishedTest : public testing::Test {
protected:
    ManualExecutor executor;
    ExecutorScope scope { executor };
};

struct Model : Observable {
    Published<std::string> stage { *this, "pet" };
    Published<int> minutes { *this, 0 };
};

TEST_F(PublishedTest, AnnouncesEveryAssignmentBeforeStoringAndReportsAfterOnALaterTurn)
{
    Model model;
    std::vector<std::string> log;
    auto object
        = model.willChange().connect([&] { log.push_back("object will change, now " + model.stage.get()); });
    auto before = model.stage.willSet(
        [&](const std::string& next) { log.push_back("will set " + next + ", now " + model.stage.get()); });
    auto after = model.stage.onChange([&](const std::string& value) {
        log.push_back("changed to " + value + ", now " + model.stage.get());
    });

    // Assigning the value already held still raises both announcements, so the log gets two pairs.
    model.stage = "pet"; // equal value: still announced
    model.stage = "vampire";
    EXPECT_EQ(log,
        (std::vector<std::string> { "object will change, now pet", "will set pet, now pet",
            "object will change, now pet", "will set vampire, now pet" }));
    log.clear();
    executor.runUntilIdle();
    // Both assignments report on the later turn, and each gets the value stored by then. So the
    // first assignment, "pet", is also reported as "vampire".
    EXPECT_EQ(log,
        (std::vector<std::string> { "changed to vampire, now vampire", "changed to vampire, now vampire" }));

    log.clear();
    model.minutes = 5; // another property announces through the same object signal
    object.cancel();
    model.minutes = 6;
    // Only minutes = 5 logs: stage's observers ignore minutes, and the cancelled object signal
    // misses minutes = 6.
    EXPECT_EQ(log, (std::vector<std::string> { "object will change, now vampire" }));
}

TEST_F(PublishedTest, AfterObserversMayOutliveTheProperty)
{
    std::vector<int> got;
    Subscription subscription;
    {
        Published<int> value;
        subscription = value.onChange([&](int v) { got.push_back(v); });
        value = 1;
    }
    // The change queued by value = 1 is dropped once the property is gone, even though the
    // subscription still lives.
    executor.runUntilIdle();
    EXPECT_TRUE(got.empty());
}

TEST_F(PublishedTest, NotificationsArriveOnALaterTurnFilteredByObject)
{
    NotificationCenter center;
    std::vector<std::string> log;
    auto any = center.addObserver("DefaultsDidChange", std::nullopt,
        [&](const Notification& n) { log.push_back("any " + n.object.value_or("-")); });
    auto pip = center.addObserver("DefaultsDidChange", "desktopPipEnabled",
        [&](const Notification& n) { log.push_back("pip " + *n.object); });
    auto other
        = center.addObserver("Other", std::nullopt, [&](const Notification&) { log.push_back("other"); });

    center.post("DefaultsDidChange", "desktopPipEnabled");
    center.post("DefaultsDidChange", "screenEffectsEnabled");
    center.post("DefaultsDidChange");
    EXPECT_TRUE(log.empty());
    executor.runUntilIdle();
    // Each post reaches its matching observers in registration order. The observer with object
    // nullopt takes every object, and the "Other" observer takes none.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "any desktopPipEnabled", "pip desktopPipEnabled", "any screenEffectsEnabled", "any -" }));
}

TEST_F(PublishedTest, ObserversCanRemoveThemselvesAndOthersWhileCalled)
{
    NotificationCenter center;
    std::vector<std::string> log;
    Subscription first;
    Subscription second;
    first = center.addObserver("wake", std::nullopt, [&](const Notification&) {
        log.push_back("first");
        first.cancel();
        second.cancel();
    });
    second = center.addObserver("wake", std::nullopt, [&](const Notification&) { log.push_back("second"); });
    center.post("wake");
    center.post("wake");
    executor.runUntilIdle();
    // Cancelling during the first delivery also stops delivery of the second post, which was
    // already queued.
    EXPECT_EQ(log, std::vector<std::string> { "first" });
}

} // namespace
} // namespace nocturo::async
