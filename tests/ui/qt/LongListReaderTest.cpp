// A reader already running when the application starts (Qt's bridge to the accessibility bus on from
// the start) meets a long list whole: every row and its button in the tree, however far from view.
#include "LongList.h"
#include "support/Poll.h"
#include "support/ScopedEnv.h"
#include "support/TestServices.h"
#include "support/XDisplayApplication.h"

namespace nocturo::ui::test {
namespace {

class ReaderFromTheStart : public testing::Test {
protected:
    void SetUp() override
    {
        if (!app) {
            NOCTURO_NEEDS_TEST_SERVICES("an X display");
        }
    }

    // As a reader's running does, for this process (Qt reads it once).
    nocturo::test::ScopedEnv bridge { "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1" };
    nocturo::test::XDisplayApplication app { "nocturo_ui_qt_reader_tests" };
};

TEST_F(ReaderFromTheStart, AListShownToAReaderIsMadeWholeFromTheStart)
{
    ASSERT_TRUE(nocturo::test::spinUntil([] { return QAccessible::isActive(); }))
        << "the bridge did not turn on";
    HostingView view([] { return list(); });
    view.renderNow();
    EXPECT_EQ(madeRows(view), rows);
    EXPECT_EQ(buttonsRead(view).size(), rows + 2);
}

} // namespace
} // namespace nocturo::ui::test
