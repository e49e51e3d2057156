/*
 * Checks that a string looks like an absolute URL and, if it does, starts the opener program
 * detached with that string as its only argument.
 */
#include "platform/qt/XdgWorkspace.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace nocturo::platform {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

XdgWorkspace::XdgWorkspace(std::string program)
    : program_(std::move(program))
{
}

bool XdgWorkspace::acceptable(const std::string& url)
{
    const auto colon = url.find(':');
    // Rejected when there is no colon, the colon is first or last, or the first character is not a
    // letter. For example, "-x:y" fails here, while "mailto:a" passes.
    if (colon == std::string::npos || colon == 0 || colon + 1 == url.size() || !isAsciiLetter(url[0])) {
        return false;
    }
    const bool schemeOk
        = std::all_of(url.begin() + 1, url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
              return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
          });
    // Any byte below 0x20, or DEL, anywhere in the string rejects it, including the part after the
    // scheme.
    const bool noControls = std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    return schemeOk && noControls;
}

bool XdgWorkspace::open(const std::string& url)
{
    if (!acceptable(url)) {
        return false;
    }
    // Detached: the opener outlives nothing of ours and leaves no child to reap.
    return QProcess::startDetached(
        QString::fromStdString(program_), QStringList { QString::fromStdString(url) });
}

} // namespace nocturo::platform
