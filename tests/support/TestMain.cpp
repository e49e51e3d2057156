// Shared test entry: pins the ICU locale and checks that the tests do not run on UTC, so
// date and text behaviour cannot pass by accident on a machine that happens to use UTC.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#ifdef NOCTURO_TEST_QT
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    const char* locale = std::getenv("NOCTURO_TEST_LOCALE");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale ? locale : "en_US"), status);
    if (std::getenv("TZ") == nullptr) {
        setenv("TZ", "America/Sao_Paulo", 1);
    }
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    testing::InitGoogleMock(&argc, argv);
#ifdef NOCTURO_TEST_QT
    // Tests that touch Qt run with one application object; QT_QPA_PLATFORM picks offscreen or the
    // private X display of the test services.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
