#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "async/Executor.h"
#include "async/Signal.h"

namespace nocturo::async {

// The object-level "will change" signal of an observable model: every Published member announces
// through it, so a view can subscribe once and re-render when any property changes.
class Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Emitted synchronously before any published property of this object is stored.
    Signal<>& willChange() { return willChange_; }

private:
    Signal<> willChange_;
};

// An observable property. Every assignment - an equal value too - first announces the change
// (owner's willChange(), then willSet observers with the incoming value, while get() still returns
// the old one), then stores it. onChange observers run on a later turn and read the value current then.
template <class T> class Published {
public:
    explicit Published(T initial = T {})
        : value_(std::move(initial))
    {
    }
    Published(Observable& owner, T initial = T {})
        : owner_(&owner)
        , value_(std::move(initial))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    // Announces, then stores.
    void set(T value)
    {
        if (owner_) {
            owner_->willChange().emit();
        }
        willSet_.emit(value);
        value_ = std::move(value);
        if (!after_->empty()) {
            Executor::current().post([weak = std::weak_ptr<AfterState>(after_)] {
                if (auto after = weak.lock()) {
                    after->signal.emit(after->owner->value_);
                }
            });
        }
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // Observes every assignment synchronously, before it is stored (receives the incoming value).
    [[nodiscard]] Subscription willSet(std::function<void(const T&)> fn)
    {
        return willSet_.connect(std::move(fn));
    }
    // Observes every assignment on a later turn, one call per assignment, with the value current then.
    [[nodiscard]] Subscription onChange(std::function<void(const T&)> fn)
    {
        return after_->signal.connect(std::move(fn));
    }

private:
    struct AfterState {
        explicit AfterState(Published* owner)
            : owner(owner)
        {
        }
        Published* owner;
        Signal<const T&> signal;
        bool empty() const { return signal.empty(); }
    };

    Observable* owner_ = nullptr;
    T value_;
    Signal<const T&> willSet_;
    std::shared_ptr<AfterState> after_ = std::make_shared<AfterState>(this);
};

} // namespace nocturo::async
