#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "async/Executor.h"
#include "platform/Screens.h"
#include "platform/SystemState.h"
#include "ui/Movie.h"
#include "ui/ScreenPanels.h"

namespace nocturo::test {

// One desktop for the mascot and the effects: screens, the user's state, the panels put on screen and
// the movies played, all set and read by the test.
class FakeScreenDesktop final : public platform::Screens,
                                public platform::SystemState,
                                public ui::ScreenPanels,
                                public ui::Movies {
public:
    // A movie that becomes ready (or fails) at a moment of the continuous clock; never, without one.
    struct Movie final : ui::MoviePlayer {
        std::string path;
        std::optional<double> readyAt;
        bool fails = false;
        int plays = 0;
        bool running = false;
        bool closed = false;

        Status status() const override
        {
            if (readyAt && async::Executor::current().now(async::Clock::continuous) >= *readyAt) {
                return fails ? Status::failed : Status::ready;
            }
            return Status::loading;
        }
        void play() override
        {
            ++plays;
            running = true;
        }
        void pause() override { running = false; }
        void close() override
        {
            running = false;
            closed = true;
        }
    };

    struct Panel final : ui::ScreenPanel {
        std::function<ui::View()> body;
        platform::Rect place;
        Level level = Level::floating;
        bool ignores = true;
        bool open = true;
        bool faded = false;
        double fadeSeconds = 0;
        const ui::ScreenPanel* below = nullptr;
        std::optional<platform::Rect> mouseArea;

        platform::Rect frame() const override { return place; }
        void moveTo(platform::Point origin) override
        {
            place.x = origin.x;
            place.y = origin.y;
        }
        bool ignoresMouse() const override { return ignores; }
        void setIgnoresMouse(bool value) override
        {
            ignores = value;
            ++mouseWrites;
        }
        void setMouseArea(std::optional<platform::Rect> area) override { mouseArea = area; }
        void setClosedByDesktop(std::function<void()> closed) override
        {
            closedByDesktop = std::move(closed);
        }
        std::function<void()> closedByDesktop;
        // While held, the desktop has not shown the panel yet; show() shows it.
        bool held = false;
        std::function<void()> onShown;
        void whenShown(std::function<void()> shown) override
        {
            onShown = std::move(shown);
            if (!held) {
                show();
            }
        }
        void show()
        {
            held = false;
            if (auto shown = std::exchange(onShown, {})) {
                shown();
            }
        }
        void orderBelow(const ui::ScreenPanel& other) override { below = &other; }
        void close() override { open = false; }
        void fadeOut(double seconds, std::function<void()> done) override
        {
            faded = true;
            fadeSeconds = seconds;
            open = false;
            if (done) {
                done();
            }
        }
        bool isOpen() const override { return open; }
        int mouseWrites = 0;
    };

    // Screens, the primary first.
    std::vector<platform::Rect> screens { { 0, 0, 1440, 900 } };
    bool reduce = false;
    double idle = 0;
    bool locked = false;
    // While set, lock questions wait in `lockQuestions` for the test to answer them.
    bool holdLockAnswers = false;
    std::vector<std::function<void(bool)>> lockQuestions;
    std::optional<std::int32_t> front;
    std::optional<std::vector<Window>> list;
    std::optional<bool> fills;
    platform::Point mouse;
    mutable int pointerReads = 0;
    // Whether the desktop tells of the pointer's moves (X11), so a still pointer is not asked after.
    bool tellsMoves = false;
    std::vector<std::weak_ptr<std::function<void()>>> moveWatches;
    bool refuseMonitors = false;

    std::vector<platform::Rect> frames() const override { return screens; }
    bool reduceMotion() const override { return reduce; }
    double secondsSinceInput() const override { return idle; }
    void askScreenLocked(std::function<void(bool)> answer) override
    {
        if (holdLockAnswers) {
            lockQuestions.push_back(std::move(answer));
        } else {
            answer(locked);
        }
    }
    std::optional<std::int32_t> frontmostProcess() const override { return front; }
    std::optional<std::vector<Window>> windows() const override { return list; }
    std::optional<bool> frontFillsScreen() const override { return fills; }
    platform::Point pointer() const override
    {
        ++pointerReads;
        return mouse;
    }
    Monitor monitorPointerMotion(std::function<void()> moved) override
    {
        if (!tellsMoves) {
            return nullptr;
        }
        auto watch = std::make_shared<std::function<void()>>(std::move(moved));
        moveWatches.push_back(watch);
        return watch;
    }
    // The pointer moves to `to`: every live watcher of moves hears it once.
    void movePointer(platform::Point to)
    {
        mouse = to;
        for (const auto& weak : std::exchange(moveWatches, {})) {
            if (const auto watch = weak.lock()) {
                (*watch)();
            }
        }
    }
    int moveWatchers() const
    {
        return static_cast<int>(std::count_if(
            moveWatches.begin(), moveWatches.end(), [](const auto& weak) { return !weak.expired(); }));
    }

    Monitor monitorMouseDowns(bool global, std::function<void()> handler) override
    {
        if (refuseMonitors) {
            return nullptr;
        }
        auto monitor = std::make_shared<Watch>(Watch { global, std::move(handler) });
        monitors.push_back(monitor);
        return monitor;
    }

    Monitor monitorEscape(std::function<void()> handler) override
    {
        if (refuseMonitors) {
            return nullptr;
        }
        auto monitor = std::make_shared<std::function<void()>>(std::move(handler));
        escapes.push_back(monitor);
        return monitor;
    }

    // Escape pressed anywhere: every live watcher of the key hears it.
    void pressEscape()
    {
        for (const auto& weak : std::vector(escapes)) {
            if (const auto watch = weak.lock()) {
                auto handler = *watch; // the handler may drop its own monitor
                handler();
            }
        }
    }
    int liveEscapes() const
    {
        return static_cast<int>(
            std::count_if(escapes.begin(), escapes.end(), [](const auto& weak) { return !weak.expired(); }));
    }

    // A mouse-down in another application (global) or in this one; reaches every live monitor.
    void click(bool global = true)
    {
        for (const auto& weak : std::vector(monitors)) {
            if (const auto watch = weak.lock(); watch && watch->global == global) {
                auto handler = watch->handler; // the handler may drop its own monitor
                handler();
            }
        }
    }
    int liveMonitors() const
    {
        int live = 0;
        for (const auto& weak : monitors) {
            live += weak.expired() ? 0 : 1;
        }
        return live;
    }

    std::shared_ptr<ui::ScreenPanel> show(std::function<ui::View()> body, std::vector<async::Observable*>,
        platform::Rect frame, Level level, bool ignoresMouse) override
    {
        auto panel = std::make_shared<Panel>();
        panel->body = std::move(body);
        panel->place = frame;
        panel->level = level;
        panel->ignores = ignoresMouse;
        panel->held = holdShows;
        panels.push_back(panel);
        return panel;
    }

    std::vector<std::shared_ptr<Panel>> panels;
    // New panels wait for Panel::show() before the desktop shows them.
    bool holdShows = false;

    // How long a new movie takes to load (none: never ready).
    std::optional<double> movieLoadSeconds = 0;
    std::vector<std::shared_ptr<Movie>> movies;

    std::shared_ptr<ui::MoviePlayer> oneShot(const std::string& path) override
    {
        auto movie = std::make_shared<Movie>();
        movie->path = path;
        if (movieLoadSeconds) {
            movie->readyAt = async::Executor::current().now(async::Clock::continuous) + *movieLoadSeconds;
        }
        movies.push_back(movie);
        return movie;
    }

private:
    struct Watch {
        bool global;
        std::function<void()> handler;
    };
    std::vector<std::weak_ptr<Watch>> monitors;
    std::vector<std::weak_ptr<std::function<void()>>> escapes;
};

} // namespace nocturo::test
