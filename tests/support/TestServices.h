#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace nocturo::test {

// Whether this runs inside scripts/with-test-services, where a display, a window manager and a tray
// always exist.
inline bool insideTestServices()
{
    const char* value = std::getenv("NOCTURO_TEST_SERVICES");
    return value != nullptr && std::string_view(value) == "1";
}

} // namespace nocturo::test

// For a test that needs what the test services provide: outside them it skips; inside, where that is
// always there, its absence is a failure. Returns from the test (or its SetUp).
#define NOCTURO_NEEDS_TEST_SERVICES(what)                                                                    \
    do {                                                                                                     \
        if (::nocturo::test::insideTestServices()) {                                                         \
            FAIL() << "needs " << (what) << ", which the test services always provide";                      \
        }                                                                                                    \
        GTEST_SKIP() << "needs " << (what) << " (run under scripts/with-test-services)";                     \
    } while (false)
