/*
 * Presents the switch panel to assistive technology as a tree: the panel holds switches, each
 * switch holds four pins, and visible widgets from the scene follow the switches. PanelAccessible
 * registers an interface for each switch and pin when it is built, keeps their ids, and deletes
 * them when it goes. Names, states and screen positions are read from PanelPins at each request,
 * so nothing here can fall out of step with it. The free functions at the end report changes, and
 * refreshPanelAccessible must run once the panel has its pins, so that a plain interface made
 * earlier is replaced.
 */
#include "mainwindow/PanelAccessible.h"

#include "mainwindow/PanelPins.h"
#include "widgets/RelayPanelView.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QPointer>

namespace {

// The size of fPinIds depends on this: five switches of four inputs make its 20 entries.
constexpr int kInputs = 4;

TLine lineOf(int input)
{
    return static_cast<TLine>(input);  // input 1 is ilRight, 4 is ilTop
}

}  // namespace

// One switch: a grouping of its four pins, described by its proof.
class SwitchAccessible final : public QAccessibleInterface {
public:
    SwitchAccessible(const PanelAccessible& panel, PanelPins* pins, int relay)
        : fPanel(panel), fPins(pins), fRelay(relay)
    {
    }

    bool isValid() const override { return !fPins.isNull(); }
    // No QObject stands behind a switch, so Qt cannot drop this interface when an object dies.
    // PanelAccessible deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return fPanel.window(); }
    QAccessibleInterface* parent() const override { return const_cast<PanelAccessible*>(&fPanel); }
    int childCount() const override { return kInputs; }
    QAccessibleInterface* child(int index) const override
    {
        // Children count from 0 and inputs from 1, so child 0 is input 1 and child 3 is input 4.
        return index >= 0 && index < kInputs ? fPanel.pinInterface(fRelay, index + 1) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because pinInterface looks up the one registered instance by id
        // and never makes a new one.
        for (int i = 0; i < kInputs; ++i) {
            if (fPanel.pinInterface(fRelay, i + 1) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < kInputs; ++i) {
            QAccessibleInterface* pin = child(i);
            if (pin->rect().contains(x, y))
                return pin;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return fPins->switchName(fRelay);
        case QAccessible::Description: return fPins->switchDescription(fRelay);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? fPins->switchScreenRect(fRelay) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override { return {}; }

private:
    // A plain reference is enough here, since the panel's interface deletes this one in its own
    // destructor. The pins can go earlier, so they are held by a QPointer that turns null.
    const PanelAccessible& fPanel;
    QPointer<PanelPins> fPins;
    int fRelay;
};

// One input pin: checked when it is the switch's selected input, focused
// while the keyboard's ring is on it; pressing it selects it as a click does.
class PinAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PinAccessible(const PanelAccessible& panel, PanelPins* pins, int relay, int input)
        : fPanel(panel), fPins(pins), fRelay(relay), fInput(lineOf(input))
    {
    }

    bool isValid() const override { return !fPins.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return fPanel.window(); }
    QAccessibleInterface* parent() const override { return fPanel.switchInterface(fRelay); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return fPins->pinName(fRelay, fInput);
        // A pin has no description of its own and gives its switch's. That is why
        // announceSwitchState notifies the pins as well.
        case QAccessible::Description: return fPins->switchDescription(fRelay);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? fPins->pinScreenRect(fRelay, fInput) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override
    {
        // What a pin can do is reported even after the pins are gone; what it currently is needs
        // them.
        QAccessible::State s;
        s.focusable = true;
        s.checkable = true;
        if (!isValid())
            return s;
        s.checked = fPins->selected(fRelay, fInput);
        // The focus position alone is not enough: while the ring is hidden, no pin reports focus.
        s.focused = fPins->focusShown() && fPins->focus() == vornalis::PinFocus{fRelay, fInput};
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the class has two bases. The caller reads the void pointer as a
        // QAccessibleActionInterface, which need not start at the same address as this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid())
            fPins->press(fRelay, fInput);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return name == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")} : QStringList();
    }

private:
    const PanelAccessible& fPanel;
    QPointer<PanelPins> fPins;
    int fRelay;
    TLine fInput;
};

// Registers each switch and then its pins, storing ids where switchInterface and pinInterface look
// for them. Relay 2, input 3 goes to 2 * 4 + 3 - 1 = 10.
PanelAccessible::PanelAccessible(RelayPanelView* panel, PanelPins* pins) : QAccessibleWidget(panel, QAccessible::Pane)
{
    for (int r = 0; r < int(fSwitchIds.size()); ++r) {
        fSwitchIds[std::size_t(r)] = QAccessible::registerAccessibleInterface(new SwitchAccessible(*this, pins, r));
        for (int i = 1; i <= kInputs; ++i)
            fPinIds[std::size_t(r * kInputs + i - 1)] =
                QAccessible::registerAccessibleInterface(new PinAccessible(*this, pins, r, i));
    }
}

// Registration handed the interfaces to Qt, so they are released through their ids and not with
// delete. They must go now, because each one holds a reference to this object.
PanelAccessible::~PanelAccessible()
{
    for (const QAccessible::Id id : fPinIds)
        QAccessible::deleteAccessibleInterface(id);
    for (const QAccessible::Id id : fSwitchIds)
        QAccessible::deleteAccessibleInterface(id);
}

void PanelAccessible::install()
{
    QAccessible::installFactory(&PanelAccessible::factory);
}

// Qt offers an object under its own class name and then under those of its base classes. Returning
// null lets the search go on, so the panel ends up with the interface of an ordinary view.
QAccessibleInterface* PanelAccessible::factory(const QString& className, QObject* object)
{
    if (className != QLatin1String("RelayPanelView"))
        return nullptr;
    auto* panel = qobject_cast<RelayPanelView*>(object);
    auto* pins = panel ? panel->findChild<PanelPins*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Without pins (before the window has made its switches) the panel is a
    // plain view.
    return pins ? new PanelAccessible(panel, pins) : nullptr;
}

// The list is gathered afresh at each call, so a control that is shown or hidden changes the child
// count at once. Proxies that are hidden or hold no widget are left out.
std::vector<QWidget*> PanelAccessible::controls() const
{
    // The controls drawn in the panel's scene (the details button): a
    // screen reader finds them after the switches, as Tab reaches them.
    std::vector<QWidget*> found;
    const auto* panel = qobject_cast<const RelayPanelView*>(object());
    if (!panel || !panel->scene())
        return found;
    for (QGraphicsItem* item : panel->scene()->items(Qt::AscendingOrder)) {
        if (item->isWidget()) {
            if (auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item); proxy && proxy->widget()
                                                                               && proxy->isVisible())
                found.push_back(proxy->widget());
        }
    }
    return found;
}

int PanelAccessible::childCount() const
{
    return int(fSwitchIds.size() + controls().size());
}

// Indexes 0 to 4 are the switches and 5 is the first control. Any index outside both ranges gives
// null.
QAccessibleInterface* PanelAccessible::child(int index) const
{
    const int switches = int(fSwitchIds.size());
    if (index >= 0 && index < switches)
        return switchInterface(index);
    const std::vector<QWidget*> widgets = controls();
    if (index >= switches && index - switches < int(widgets.size()))
        return QAccessible::queryAccessibleInterface(widgets[std::size_t(index - switches)]);
    return nullptr;
}

// The inverse of child, and it must keep the same order. Qt caches one interface per widget, so
// the pointers can be compared here too.
int PanelAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int r = 0; r < int(fSwitchIds.size()); ++r) {
        if (switchInterface(r) == child)
            return r;
    }
    const std::vector<QWidget*> widgets = controls();
    for (std::size_t w = 0; w < widgets.size(); ++w) {
        if (QAccessible::queryAccessibleInterface(widgets[w]) == child)
            return int(fSwitchIds.size() + w);
    }
    return -1;
}

// The pins of all switches are tried before any switch's own area. A point on a pin thus gives the
// pin itself, two levels down, and a point between pins gives the switch.
QAccessibleInterface* PanelAccessible::childAt(int x, int y) const
{
    for (int r = 0; r < int(fSwitchIds.size()); ++r) {
        QAccessibleInterface* grouping = switchInterface(r);
        if (QAccessibleInterface* pin = grouping->childAt(x, y))
            return pin;
    }
    for (int r = 0; r < int(fSwitchIds.size()); ++r) {
        if (switchInterface(r)->rect().contains(x, y))
            return switchInterface(r);
    }
    return nullptr;
}

// Focus here means the keyboard's ring, which PanelPins tracks, and not the focus of a child
// widget.
QAccessibleInterface* PanelAccessible::focusChild() const
{
    auto* pins = widget()->findChild<PanelPins*>(QString(), Qt::FindDirectChildrenOnly);
    if (!pins || !pins->focusShown())
        return nullptr;
    return pinInterface(pins->focus().relay, int(pins->focus().input));
}

// The fixed name is only a fallback; an accessible name set on the widget wins.
QString PanelAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return QStringLiteral("Switch panel");
    return QAccessibleWidget::text(t);
}

QAccessible::Role PanelAccessible::role() const
{
    return QAccessible::Pane;
}

QAccessibleInterface* PanelAccessible::switchInterface(int relay) const
{
    return QAccessible::accessibleInterface(fSwitchIds[std::size_t(relay)]);
}

// Neither number is checked, and a wrong input can land on another switch's pin: relay 1 with
// input 0 gives index 3, which is relay 0, input 4.
QAccessibleInterface* PanelAccessible::pinInterface(int relay, int input) const
{
    return QAccessible::accessibleInterface(fPinIds[std::size_t(relay * kInputs + input - 1)]);
}

namespace {

// The panel's interface, only while assistive technology listens: nothing
// is built or sent otherwise.
PanelAccessible* listening(PanelPins& pins)
{
    if (!QAccessible::isActive())
        return nullptr;
    // The cast gives null when the panel still has a plain view's interface, and the announcements
    // then do nothing.
    return dynamic_cast<PanelAccessible*>(QAccessible::queryAccessibleInterface(pins.panel()));
}

void send(QAccessibleInterface* iface, QAccessible::Event kind)
{
    QAccessibleEvent event(iface, kind);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

// Deleting the cached interface makes the next query run the factory again, which now finds the
// pins. An interface that is already a PanelAccessible is kept, along with the ids it registered.
void refreshPanelAccessible(PanelPins& pins)
{
    // An interface made for the panel before it had pins is a plain view's.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pins.panel());
    if (iface && !dynamic_cast<PanelAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void announcePinFocus(PanelPins& pins)
{
    PanelAccessible* panel = listening(pins);
    if (!panel || !pins.focusShown())
        return;
    QAccessibleInterface* pin = panel->pinInterface(pins.focus().relay, int(pins.focus().input));
    // The state in a change event marks which flags changed, not their new values. Listeners read
    // the values from the pin's state().
    QAccessible::State focused;
    focused.focused = true;
    QAccessibleStateChangeEvent change(pin, focused);
    QAccessible::updateAccessibility(&change);
    send(pin, QAccessible::Focus);
}

// Call this once PanelPins holds the new selection, because listeners read it back from there. All
// four pins are reported, since the input that lost the selection is not passed in.
void announceSelection(PanelPins& pins, int relay)
{
    PanelAccessible* panel = listening(pins);
    if (!panel)
        return;
    QAccessible::State checked;
    checked.checked = true;
    for (int i = 1; i <= kInputs; ++i) {
        QAccessibleStateChangeEvent change(panel->pinInterface(relay, i), checked);
        QAccessible::updateAccessibility(&change);
    }
    send(panel->switchInterface(relay), QAccessible::DescriptionChanged);
}

// Reports new descriptions for the switch and its four pins, which share one text. The checked
// flags are left to announceSelection.
void announceSwitchState(PanelPins& pins, int relay)
{
    PanelAccessible* panel = listening(pins);
    if (!panel)
        return;
    send(panel->switchInterface(relay), QAccessible::DescriptionChanged);
    for (int i = 1; i <= kInputs; ++i)
        send(panel->pinInterface(relay, i), QAccessible::DescriptionChanged);
}

// Only the relay is passed, not which name changed, so the switch and all its pins are reported.
void announceNames(PanelPins& pins, int relay)
{
    PanelAccessible* panel = listening(pins);
    if (!panel)
        return;
    send(panel->switchInterface(relay), QAccessible::NameChanged);
    for (int i = 1; i <= kInputs; ++i)
        send(panel->pinInterface(relay, i), QAccessible::NameChanged);
}
