// Long lists in scroll views: a row is made when it nears the visible part, when the keyboard focus
// comes to it, or at once while an assistive technology reads the window. Until then an empty widget
// of the row's likely height holds its place, so the scroll bar and the rows around it stand where they
// will. A row once made stays made.
#include <optional>
#include <unordered_set>

#include <QAccessible>

#include "ui/qt/AccessibleTree.h"
#include "ui/qt/QtHost.h"

namespace nocturo::ui {

namespace {

// Lists shorter than this are made whole: they cost little, and stay exactly as they were.
constexpr std::size_t lazyFrom = 40;

bool holdsControl(const View& v)
{
    const Kind k = v.kind();
    if (k == Kind::button || k == Kind::toggle || k == Kind::textField || k == Kind::menu) {
        return true;
    }
    for (const View& c : v.children()) {
        if (holdsControl(c)) {
            return true;
        }
    }
    return false;
}

// Whether two views are built alike, so one's height tells the other's: the same views inside with the
// same sizing, whatever their single lines of text say.
bool sameMake(const View& a, const View& b)
{
    const Node& x = a.node();
    const Node& y = b.node();
    const bool wraps = x.wraps || (x.lineLimit && *x.lineLimit > 1);
    if (x.kind != y.kind || x.modifiers != y.modifiers || x.font != y.font || x.spacing != y.spacing
        || x.lineLimit != y.lineLimit || x.wraps != y.wraps || x.controlSize != y.controlSize
        || x.vAlignment != y.vAlignment || x.minLength != y.minLength
        || ((x.kind != Kind::text || wraps) && x.text != y.text) || x.children.size() != y.children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.children.size(); ++i) {
        if (!sameMake(x.children[i], y.children[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

class LazyRows;

// Whether an assistive technology reads the windows: Qt's bridge tells when a reader turns it on or
// off, and the lists shown then are made whole.
class Readers final : private QAccessible::ActivationObserver {
public:
    static Readers& shared()
    {
        static Readers* readers = new Readers; // lives as long as the bridge may call it
        return *readers;
    }
    bool active() const { return told_.value_or(QAccessible::isActive()); }
    void add(LazyRows* rows) { rows_.insert(rows); }
    void remove(LazyRows* rows) { rows_.erase(rows); }

private:
    Readers() { QAccessible::installActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override;

    std::optional<bool> told_;
    std::unordered_set<LazyRows*> rows_;
};

class LazyRows final : public QObject {
public:
    explicit LazyRows(QtHost& host)
        : host_(host)
    {
        Readers::shared().add(this);
    }
    ~LazyRows() override { Readers::shared().remove(this); }

    void add(MountNode& node, QScrollArea* area);
    void remove(MountNode& node) { nodes_.erase(&node); }

    // Checks on the next turn, before anything else waiting there is painted.
    void schedule()
    {
        if (!posted_ && !nodes_.empty()) {
            posted_ = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
    }
    void makeShown();
    void focusCame(MountNode* node, Qt::FocusReason reason);

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            posted_ = false;
            makeShown();
            return true;
        }
        return QObject::event(event);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            schedule();
        }
        return false;
    }

private:
    QtHost& host_;
    std::unordered_set<MountNode*> nodes_;
    std::vector<QPointer<QScrollArea>> areas_;
    bool posted_ = false;
};

void Readers::accessibilityActiveChanged(bool active)
{
    told_ = active;
    if (active) {
        for (LazyRows* rows : rows_) {
            rows->schedule();
        }
    }
}

// Holds a row's place: its height, its width policy and, when the row holds a control, a Tab stop
// that makes the row and hands the focus on into it.
class StandIn final : public QWidget {
public:
    StandIn(LazyRows* rows, MountNode* node, QScrollArea* area)
        : rows_(rows)
        , node_(node)
        , area_(area)
    {
        Accessibility::setHidden(this, true);
    }

    void forget() { node_ = nullptr; }
    QScrollArea* area() const { return area_; }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        if (rows_ && node_) {
            rows_->focusCame(node_, event->reason());
        }
    }

private:
    QPointer<LazyRows> rows_;
    MountNode* node_;
    QPointer<QScrollArea> area_;
};

void LazyRows::add(MountNode& node, QScrollArea* area)
{
    nodes_.insert(&node);
    for (const auto& known : areas_) {
        if (known == area) {
            return;
        }
    }
    areas_.emplace_back(area);
    // Scrolling makes the rows that come into view before they are painted: the check goes ahead of the
    // paint it asked for. Not at once, as the value also changes while the area lays itself out.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule(); });
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
}

void LazyRows::makeShown()
{
    if (nodes_.empty()) {
        return;
    }
    const bool all = Readers::shared().active(); // a reader walks the whole tree, buttons included
    // A row made taller or shorter than its stand-in moves the ones below it: look again.
    for (int round = 0; round < 8 && !nodes_.empty(); ++round) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<MountNode*> due;
        for (MountNode* node : nodes_) {
            const auto* stand = static_cast<const StandIn*>(mounted(*node).outer);
            const QScrollArea* area = stand->area();
            if (all) {
                due.push_back(node);
                continue;
            }
            if (!area || !stand->isVisible()) {
                continue;
            }
            const QWidget* port = area->viewport();
            // Half a page above and below is made too, so a page key or a flick finds its rows.
            const int margin = port->height() / 2;
            const int top = stand->mapTo(port, QPoint(0, 0)).y();
            if (top + stand->height() >= -margin && top <= port->height() + margin) {
                due.push_back(node);
            }
        }
        if (due.empty()) {
            return;
        }
        for (MountNode* node : due) {
            host_.realize(*node);
        }
        host_.orderTabStops();
    }
}

void LazyRows::focusCame(MountNode* node, Qt::FocusReason reason)
{
    if (nodes_.count(node) == 0) {
        return;
    }
    QPointer<StandIn> stand = static_cast<StandIn*>(mounted(*node).outer);
    host_.realize(*node);
    host_.orderTabStops();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The row's first control (its last, going back), or past the row when none can take it.
    QWidget* row = mounted(*node).outer;
    QList<QWidget*> stops;
    accessible::collectTabStops(host_.root_, stops);
    const auto inRow = [row](const QWidget* w) { return w == row || row->isAncestorOf(w); };
    const auto usable = [this](const QWidget* w) {
        return w->isEnabled() && w->isVisibleTo(host_.root_) && (w->focusPolicy() & Qt::TabFocus);
    };
    const bool back = reason == Qt::BacktabFocusReason;
    QWidget* target = nullptr;
    if (back) {
        qsizetype i = stops.size() - 1;
        while (i >= 0 && !inRow(stops.at(i))) {
            --i;
        }
        for (; i >= 0 && !target; --i) {
            target = usable(stops.at(i)) ? stops.at(i) : nullptr;
        }
    } else {
        qsizetype i = 0;
        while (i < stops.size() && !inRow(stops.at(i))) {
            ++i;
        }
        for (; i < stops.size() && !target; ++i) {
            target = usable(stops.at(i)) ? stops.at(i) : nullptr;
        }
    }
    if (target) {
        target->setFocus(reason);
        if (stand && stand->area()) {
            stand->area()->ensureWidgetVisible(target);
        }
    }
    if (stand) {
        stand->hide();
        stand->deleteLater();
    }
}

QtHost::QtHost(QWidget* root)
    : keeper(root)
    , root_(root)
    , lazy_(std::make_unique<LazyRows>(*this))
{
}

QtHost::~QtHost() = default;

bool QtHost::standIn(MountNode& node)
{
    if (&node == making_ || !node.parent) {
        return false;
    }
    const MountNode& stack = *node.parent;
    const Node& n = node.view.node();
    if (stack.view.kind() != Kind::vstack || stack.view.children().size() < lazyFrom || n.kind == Kind::empty
        || n.kind == Kind::spacer || Readers::shared().active()) {
        return false;
    }
    QScrollArea* area = nullptr;
    for (const MountNode* above = stack.parent; above && !area; above = above->parent) {
        if (above->view.kind() == Kind::scrollView && above->hostData) {
            area = static_cast<QScrollArea*>(mounted(*above).core);
        }
    }
    if (!area) {
        return false;
    }
    // A near earlier row of the same make tells the height; the first of each make is made.
    const QWidget* twin = nullptr;
    int looked = 0;
    for (auto it = stack.children.rbegin(); it != stack.children.rend() && !twin && looked < 8;
         ++it, ++looked) {
        if ((*it)->hostData && sameMake((*it)->view, node.view)) {
            twin = mounted(**it).outer;
        }
    }
    if (!twin) {
        return false;
    }
    auto* stand = new StandIn(lazy_.get(), &node, area);
    QSizePolicy policy = twin->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    stand->setSizePolicy(policy);
    const auto* twinStand = dynamic_cast<const StandIn*>(twin);
    stand->setFixedHeight(twinStand ? twinStand->minimumHeight() : twin->sizeHint().height());
    stand->setFocusPolicy(holdsControl(node.view) ? Qt::TabFocus : Qt::NoFocus);
    auto* m = new Mounted;
    m->core = m->outer = stand;
    m->shape = modifierShape(n);
    m->deferred = true;
    node.hostData = m;
    lazy_->add(node, area);
    return true;
}

void QtHost::restand(const MountNode& node)
{
    if (node.hostData) {
        mounted(node).outer->setFocusPolicy(holdsControl(node.view) ? Qt::TabFocus : Qt::NoFocus);
    }
}

void QtHost::forget(MountNode& node)
{
    lazy_->remove(node);
    static_cast<StandIn*>(mounted(node).outer)->forget();
}

void QtHost::build(MountNode& node)
{
    // As in a mount, a node is made before its children join it.
    std::vector<std::unique_ptr<MountNode>> children = std::move(node.children);
    node.children.clear();
    create(node);
    node.children = std::move(children);
    for (auto& child : node.children) {
        build(*child);
    }
    arrange(node);
}

void QtHost::realize(MountNode& node)
{
    auto* stand = static_cast<StandIn*>(mounted(node).outer);
    forget(node);
    delete static_cast<Mounted*>(node.hostData);
    node.hostData = nullptr;
    MountNode& stack = *node.parent;
    Mounted& above = mounted(stack);
    // Made as it stands: an animation of the last render does not play again for it.
    const std::optional<Animation> active = std::exchange(above.active, std::nullopt);
    making_ = &node;
    build(node);
    making_ = nullptr;
    above.active = active;

    QWidget* row = mounted(node).outer;
    auto* box = static_cast<QBoxLayout*>(above.core->layout());
    const int at = box->indexOf(stand);
    box->insertWidget(at, row); // takes the row in as its child
    delete box->takeAt(at);
    box->insertItem(at, new AlignedItem(row));
    delete box->takeAt(at + 1); // the stand-in's
    box->setAlignment(row, stackPlacement(stack.view.node(), row));
    row->show();
    stand->setFocusPolicy(Qt::NoFocus);
    if (!stand->hasFocus()) {
        stand->hide();
        stand->deleteLater();
    }
}

void QtHost::orderTabStops()
{
    // Made rows are in order now: the next render need not order them again.
    reordered = false;
    Accessibility::orderTabStops(root_);
}

void QtHost::rendered()
{
    lazy_->schedule();
}

} // namespace nocturo::ui
