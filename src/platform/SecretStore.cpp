/*
 * Gives SecretStore a default that watches nothing, and builds retryRead on watchChanges and
 * copyLater. Each change triggers a read, and reads are serialised through the shared Retry state
 * until take accepts an answer or the returned subscription is cancelled.
 */
#include "platform/SecretStore.h"

#include <memory>
#include <utility>

namespace nocturo::platform {

async::Subscription SecretStore::watchChanges(std::function<void()>)
{
    // Returns an empty subscription, so with this default retryRead never issues a read.
    return {};
}

async::Subscription SecretStore::retryRead(Query query, std::function<bool(const CopyResult&)> take)
{
    struct Retry {
        Query query;
        std::function<bool(const CopyResult&)> take; // none once taken or given up
        async::Subscription watch;
        bool reading = false;
        bool changedMeanwhile = false;
    };
    // The returned subscription's closure holds the only strong reference to this state; read and
    // the copy callback hold it weakly.
    auto retry = std::make_shared<Retry>(Retry { std::move(query), std::move(take), {} });
    // Each read holds only a weak hold on the retry: one that ends meanwhile is simply not answered.
    auto read = std::make_shared<std::function<void()>>();
    *read
        = [this, weak = std::weak_ptr<Retry>(retry), weakRead = std::weak_ptr<std::function<void()>>(read)] {
              const auto retry = weak.lock();
              // A null take means an answer was accepted or the subscription was cancelled.
              if (!retry || !retry->take) {
                  return;
              }
              if (retry->reading) {
                  // Changes arriving during a read collapse into one flag, so two changes during
                  // one read bring a single further read.
                  retry->changedMeanwhile = true;
                  return;
              }
              retry->reading = true;
              copyLater(retry->query, [weak, weakRead](const CopyResult& result) {
                  const auto retry = weak.lock();
                  if (!retry || !retry->take) {
                      return;
                  }
                  retry->reading = false;
                  // Copied first, because if take cancels the subscription, retry->take is set to
                  // null while take is still running.
                  if (const auto take = retry->take; take(result)) {
                      retry->take = nullptr;
                      retry->watch.cancel();
                      return;
                  }
                  if (std::exchange(retry->changedMeanwhile, false)) {
                      if (const auto again = weakRead.lock()) {
                          (*again)();
                      }
                  }
              });
          };
    // The watch owns read strongly, while read refers to itself only weakly, so no ownership cycle
    // forms.
    retry->watch = watchChanges([read] { (*read)(); });
    return async::Subscription([retry] {
        retry->take = nullptr;
        retry->watch.cancel();
    });
}

} // namespace nocturo::platform
