/*
 * Builds the texts the share card shows from the moment's fields: the subline and date line
 * through ICU in the default locale and time zone, the footer from the build's web host and the
 * referral path, and the export's file name from local time. Dark picks the card's colour scheme
 * by stage.
 */
#include "invites/ShareMoment.h"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "account/BuildSettings.h"
#include "base/LocalCalendar.h"

namespace nocturo {

namespace {

UDate icuDate(base::WallTime time)
{
    // ICU's UDate is milliseconds since the epoch, held in a double.
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The service's web host without a leading "www.".
std::string bareHost()
{
    std::string host = BuildSettings::current().webHost();
    if (host.rfind("www.", 0) == 0) {
        host.erase(0, 4);
    }
    return host;
}

} // namespace

bool ShareMoment::dark() const
{
    switch (stage) {
    case Stage::sleepy:
    case Stage::vampire:
        return true;
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return false;
}

std::string ShareMoment::subline() const
{
    std::string time;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (format) {
        icu::UnicodeString text;
        time = utf8(format->format(icuDate(date), text));
    }
    // The vampire ending starts a new sentence and the sleepy one adds a clause, each joined
    // straight onto the time; pet and unknown keep the default.
    const char* ending = " with Nocturo still smiling.";
    switch (stage) {
    case Stage::vampire:
        ending = ". Fangs out, but I'm out too.";
        break;
    case Stage::sleepy:
        ending = ", right before Nocturo's bedtime.";
        break;
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "Closing the laptop at " + time + ending;
}

std::string ShareMoment::footer() const
{
    return link ? bareHost() + link->path() : bareHost();
}

std::string ShareMoment::fileName() const
{
    return "Nocturo-" + base::formatLocal(date, "yyyy-MM-dd-HHmm") + ".png";
}

std::string ShareMoment::dateLine() const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) {
        return {};
    }
    // The skeleton names only the fields; the generator orders them and adds separators for the
    // locale.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEMMMd"), status);
    icu::SimpleDateFormat format(pattern, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    return utf8(format.format(icuDate(date), text));
}

} // namespace nocturo
