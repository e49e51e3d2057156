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

    // The identity every copy registers under; nothing when there is no registry for this user (then
    // this process can neither see other copies nor be seen).
    virtual std::optional<std::string> applicationId() const = 0;
    virtual int processId() const = 0;
    virtual std::optional<std::string> location() const = 0;
    virtual std::optional<std::string> buildText() const = 0;

    // Every other registered copy, this process left out.
    virtual std::vector<std::shared_ptr<RunningApplication>> others() = 0;

    // Copies that start together take turns deciding which one stays: an exclusive hold for this
    // user, released when dropped. Nothing while another copy holds it.
    virtual std::shared_ptr<void> tryTakeTurn() = 0;
    // Registers this process: from now on other copies see it and can reach it. False when that failed.
    virtual bool enroll() = 0;
};

} // namespace nocturo::platform
