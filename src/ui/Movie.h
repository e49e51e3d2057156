#pragma once

#include <memory>
#include <string>

#include "async/Task.h"

namespace nocturo::ui {

// One movie file played once, with its alpha channel, muted (an effect's movie). It starts loading when
// made; the view `OneShotMovie` draws it, and it stops on its last frame.
class MoviePlayer {
public:
    enum class Status { loading, ready, failed };

    static constexpr double readyLimit = 1; // seconds
    static constexpr double readyPoll = 0.02; // seconds

    virtual ~MoviePlayer() = default;

    virtual Status status() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Lets go of the movie for good: nothing is drawn afterwards.
    virtual void close() = 0;

    // Waits until the movie is ready or has failed, polling on the continuous clock, for at most
    // `readyLimit` seconds; a cancelled wait ends at once. Whatever the outcome, the caller goes on.
    async::Task<void> ready();
};

// Makes the players of movie files; the renderer's toolkit decodes them.
class Movies {
public:
    virtual ~Movies() = default;
    virtual std::shared_ptr<MoviePlayer> oneShot(const std::string& path) = 0;
};

} // namespace nocturo::ui
