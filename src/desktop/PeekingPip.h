#pragma once

#include <functional>
#include <optional>
#include <string>

#include "async/Published.h"
#include "companion/Feed.h"
#include "desktop/DesktopPipModel.h"
#include "ui/Stage.h"
#include "ui/View.h"

namespace nocturo {

// The mascot panel's content: the mascot peeking up from the bottom edge and, while talking, the
// speech bubble with its replies above it. It only chooses texts and pictures; every control calls
// one of the controller's actions.
struct PeekingPip {
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> share;
        std::function<void()> dashboard;
        std::function<void()> nap;
        std::function<void()> close;
        std::function<void()> bye;
        std::function<void()> hide;
        std::function<void()> quit;
    };

    // View state of one panel: set once, when the mascot comes into view, to start the breathing.
    class State : public async::Observable {
    public:
        async::Published<bool> breathing { *this, false };
    };

    static constexpr double width = 480;
    static constexpr double height = 570;
    // The mascot's picture frames: the still's, the movie's and the strip of them that peeks up.
    static constexpr double artWidth = 450;
    static constexpr double stillHeight = 411.2423780487805;
    static constexpr double movieHeight = 435.9375;
    static constexpr double peekHeight = 285;
    // The mascot's name, and what the keys (and the mouse) do with it, by whether the bubbles are open.
    static constexpr const char* accessibilityText = "Nocturo";
    static constexpr const char* accessibilityHintQuiet
        = "Press Space or click to talk. Press the Menu key or right-click for more, including Quit.";
    static constexpr const char* accessibilityHintTalking
        = "Press Space or click to close the bubbles. Press the Menu key or right-click for more, including "
          "Quit.";

    const Feed& feed;
    const DesktopPipModel& model;
    Actions actions;
    State& state;
    bool reduceMotion = false;

    ui::View body() const;

    // The stage's looping movie; none for pet or when the file is missing (the still stands in).
    std::optional<std::string> movie() const;
    double rise() const;
    ui::View art() const;
    ui::View pip() const;
    ui::View bubbles() const;
    std::string message() const;
    static ui::View speech(const std::string& text);
    static ui::View reply(const std::string& title, std::optional<std::string> symbol, bool prominent,
        std::function<void()> action);
    ui::View quitLink() const;

    // The art's offset downwards, in points, for a desktop stage; lifted 21 points while the pointer
    // is over the mascot or the bubbles are open.
    static double rise(Stage stage, bool withMovie, bool lifted);
};

} // namespace nocturo
