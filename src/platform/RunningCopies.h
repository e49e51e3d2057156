#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nocturo::platform {

// Another running copy of this application under the same user, as the system reports it.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual int processId() const = 0;
    // Where its program lives; nothing when the system does not say.
    virtual std::optional<std::string> location() const = 0;
    // The build it announces, as text; nothing when it announced none.
    virtual std::optional<std::string> buildText() const = 0;

    // The ordinary request to quit, which the copy may take its time over or ignore.
    virtual void terminate() = 0;
    // Ends the copy without asking.
    virtual void forceTerminate() = 0;
    virtual bool isTerminated() const = 0;
};

// The running copies of this application for this user. Main thread only.
class RunningCopies {
public:
    virtual ~RunningCopies() = default;

    // The identity every copy registers under; nothing when this process could not register (then it
    // cannot see other copies either).
    virtual std::optional<std::string> applicationId() const = 0;
    virtual int processId() const = 0;
    virtual std::optional<std::string> location() const = 0;
    virtual std::optional<std::string> buildText() const = 0;

    // Every other copy, this process left out.
    virtual std::vector<std::shared_ptr<RunningApplication>> others() = 0;
};

} // namespace nocturo::platform
