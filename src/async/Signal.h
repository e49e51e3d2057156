#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nocturo::async {

// Keeps an observation alive; destroying it (or calling cancel()) removes the observer. Safe to do
// from inside the observer's own callback, and after the observed object is gone.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {
    }
    Subscription(Subscription&& other) noexcept
        : cancel_(std::exchange(other.cancel_, {}))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto fn = std::exchange(cancel_, {})) {
            fn();
        }
    }

private:
    std::function<void()> cancel_;
};

// A synchronous list of observers. Observers added during an emit are not called by it; observers
// removed during an emit are not called after their removal.
template <class... Args> class Signal {
public:
    Signal()
        : slots_(std::make_shared<Slots>())
    {
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Adds an observer; it stays until the returned subscription ends.
    [[nodiscard]] Subscription connect(std::function<void(Args...)> fn)
    {
        const auto id = slots_->nextId++;
        slots_->list.push_back({ id, std::make_shared<std::function<void(Args...)>>(std::move(fn)) });
        return Subscription([weak = std::weak_ptr<Slots>(slots_), id] {
            if (auto slots = weak.lock()) {
                std::erase_if(slots->list, [id](const Slot& slot) { return slot.id == id; });
            }
        });
    }

    // Calls every observer present now, in the order they were added.
    void emit(Args... args) const
    {
        const auto keep = slots_; // an observer may destroy the owner of this signal
        const auto snapshot = keep->list;
        for (const auto& slot : snapshot) {
            if (contains(*keep, slot.id)) {
                (*slot.fn)(args...);
            }
        }
    }

    bool empty() const { return slots_->list.empty(); }

private:
    struct Slot {
        std::uint64_t id;
        std::shared_ptr<std::function<void(Args...)>> fn;
    };
    struct Slots {
        std::vector<Slot> list;
        std::uint64_t nextId = 1;
    };
    static bool contains(const Slots& slots, std::uint64_t id)
    {
        for (const auto& slot : slots.list) {
            if (slot.id == id) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<Slots> slots_;
};

} // namespace nocturo::async
