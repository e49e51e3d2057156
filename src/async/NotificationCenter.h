#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "async/Executor.h"
#include "async/Signal.h"

namespace nocturo::async {

// An in-process notification: a name and an optional object (a string that says who or what).
struct Notification {
    std::string name;
    std::optional<std::string> object;
};

// Broadcasts notifications to observers on the main loop.
class NotificationCenter {
public:
    // Delivers through `executor` (default: the one installed when a notification is posted).
    explicit NotificationCenter(Executor* executor = nullptr);
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes notifications called `name`; with an object, only those posted with that object.
    [[nodiscard]] Subscription addObserver(
        std::string name, std::optional<std::string> object, std::function<void(const Notification&)> fn);
    // Delivers on a later turn to the observers registered then (and still registered at delivery).
    void post(std::string name, std::optional<std::string> object = std::nullopt);

private:
    Executor* executor_;
    std::shared_ptr<Signal<const Notification&>> signal_;
};

} // namespace nocturo::async
