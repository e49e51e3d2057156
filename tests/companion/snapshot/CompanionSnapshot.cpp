// Writes PNG snapshots of the popover's faces over a scripted day, so a person can look at them:
//   nocturo-companion-snapshot <signin|waitlist|dashboard|dashboard-full> <out.png> [stage|none]
// With "-" for <out.png> it prints the face as a screen reader reads it instead: the accessible tree
// ("role: name [states] actions", indented), then "tab: role: name" for each Tab stop, once round.
// "dashboard" is the popover as shown (640 points high, scrolled to the top); "dashboard-full" is its
// whole content unscrolled. The dashboard shows a day of the stage given ("vampire" by default, past
// the curfew), or no day after a poll with "none".
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "companion/Companion.h"
#include "companion/ScriptedDay.h"
#include "companion/UpdateState.h"
#include "invites/InvitesModel.h"
#include "support/FakeAccount.h"
#include "support/FakePlatform.h"
#include "ui/Palette.h"
#include "ui/qt/HostingView.h"

namespace {

using namespace nocturo;

QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
        return "button";
    case QAccessible::CheckBox:
        return "checkbox";
    case QAccessible::StaticText:
        return "text";
    case QAccessible::EditableText:
        return "field";
    case QAccessible::Grouping:
        return "group";
    case QAccessible::Graphic:
        return "image";
    case QAccessible::ProgressBar:
        return "progress";
    case QAccessible::Window:
        return "window";
    default:
        return QString::number(role);
    }
}

QString describe(QAccessibleInterface* node)
{
    QString line = roleName(node->role()) + ": " + node->text(QAccessible::Name);
    const QAccessible::State s = node->state();
    QStringList states;
    if (s.focusable) {
        states << "focusable";
    }
    if (s.checked) {
        states << "checked";
    }
    if (s.disabled) {
        states << "disabled";
    }
    if (!states.isEmpty()) {
        line += " [" + states.join(' ') + "]";
    }
    if (QAccessibleActionInterface* actions = node->actionInterface()) {
        if (!actions->actionNames().isEmpty()) {
            line += " (" + actions->actionNames().join(", ") + ")";
        }
    }
    return line;
}

void printTree(QAccessibleInterface* node, int depth)
{
    std::printf("%s%s\n", std::string(std::size_t(depth) * 2, ' ').c_str(), qPrintable(describe(node)));
    for (int i = 0; i < node->childCount(); ++i) {
        printTree(node->child(i), depth + 1);
    }
}

// The face in a window, its tree, and its Tab stops until the focus comes back to the first.
int printAccessibility(const ui::View& face)
{
    auto* view = new ui::HostingView([face] { return face; });
    view->setAccessibleName(QStringLiteral("Nocturo"));
    view->resize(340, 640);
    view->renderNow();
    view->show();
    view->activateWindow();
    for (int i = 0; i < 100 && !view->isActiveWindow(); ++i) {
        QApplication::processEvents();
    }
    printTree(QAccessible::queryAccessibleInterface(view), 0);
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QWidget* first = nullptr;
    for (int i = 0; i < 100; ++i) {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(at, &tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) {
            break;
        }
        first = first ? first : now;
        std::printf("tab: %s\n", qPrintable(describe(QAccessible::queryAccessibleInterface(now))));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: %s <signin|waitlist|dashboard|dashboard-full> <out.png> [stage|none]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::string face = argv[1];

    test::ScriptedPopover popover;
    UpdateState& updates = popover.updates;
    Companion& companion = popover.companion;

    ui::View view;
    if (face == "signin") {
        updates.canCheck = true;
        view = companion.body();
    } else if (face == "waitlist") {
        popover.waitlisted();
        view = companion.body();
    } else if (face == "dashboard" || face == "dashboard-full") {
        popover.dashboard(argc > 3 ? argv[3] : "vampire");
        view = face == "dashboard" ? companion.body() : test::wholeDashboard(companion);
    } else {
        std::fprintf(stderr, "unknown face: %s\n", face.c_str());
        return 2;
    }
    if (std::string(argv[2]) == "-") {
        return printAccessibility(view);
    }
    const QImage image = ui::HostingView::snapshot(view);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
