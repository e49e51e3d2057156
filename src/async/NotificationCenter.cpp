/*
 * Wraps one shared Signal: each observer filters by name and optional object, and each post emits
 * on a later executor turn.
 */
#include "async/NotificationCenter.h"

#include <utility>

namespace nocturo::async {

NotificationCenter::NotificationCenter(Executor* executor)
    : executor_(executor)
    , signal_(std::make_shared<Signal<const Notification&>>())
{
}

Subscription NotificationCenter::addObserver(
    std::string name, std::optional<std::string> object, std::function<void(const Notification&)> fn)
{
    return signal_->connect(
        [name = std::move(name), object = std::move(object), fn = std::move(fn)](const Notification& note) {
            // An observer with no object matches every object, including a notification posted
            // with none.
            if (note.name == name && (!object || note.object == object)) {
                fn(note);
            }
        });
}

void NotificationCenter::post(std::string name, std::optional<std::string> object)
{
    Executor& executor = executor_ ? *executor_ : Executor::current();
    executor.post([weak = std::weak_ptr<Signal<const Notification&>>(signal_),
                      note = Notification { std::move(name), std::move(object) }] {
        // Only a weak reference is queued, so posts pending when the center is destroyed are
        // dropped.
        if (auto signal = weak.lock()) {
            signal->emit(note);
        }
    });
}

} // namespace nocturo::async
