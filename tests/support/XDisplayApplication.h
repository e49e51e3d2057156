#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace nocturo::test {

// A Qt application on the test desktop's X display, or none where there is no display (the test then
// skips). Made before anything that needs Qt's event loop, such as an executor.
class XDisplayApplication {
public:
    explicit XDisplayApplication(std::string name)
        : name_(std::move(name))
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            app_ = std::make_unique<QApplication>(argc_, argv_);
        }
    }
    XDisplayApplication(const XDisplayApplication&) = delete;
    XDisplayApplication& operator=(const XDisplayApplication&) = delete;

    explicit operator bool() const { return app_ != nullptr; }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = { name_.data(), nullptr };
    std::unique_ptr<QApplication> app_;
};

} // namespace nocturo::test
