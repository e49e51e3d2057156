#include "ui/Movie.h"

#include "async/Cancellation.h"
#include "async/Executor.h"
#include "async/Sleep.h"

namespace nocturo::ui {

async::Task<void> MoviePlayer::ready()
{
    auto& executor = async::Executor::current();
    const double deadline = executor.now(async::Clock::continuous) + readyLimit;
    while (status() == Status::loading && executor.now(async::Clock::continuous) < deadline) {
        try {
            co_await async::sleep(readyPoll, async::Clock::continuous);
        } catch (const async::CancellationError&) {
            // A cancelled sleep ends at once; polling on would only spin until the deadline.
            co_return;
        }
    }
}

} // namespace nocturo::ui
