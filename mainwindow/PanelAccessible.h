// The switch panel for assistive technology: the panel, its five switches
// (groupings) and each switch's four input pins (radio buttons, checked when
// selected, with a press action that selects as a click does), read from
// PanelPins. Registered with QAccessible::installFactory.
#pragma once

#include <QAccessibleWidget>

#include <array>
#include <vector>

class PanelPins;
class RelayPanelView;
class SwitchAccessible;
class PinAccessible;

class PanelAccessible final : public QAccessibleWidget {
public:
    PanelAccessible(RelayPanelView* panel, PanelPins* pins);
    ~PanelAccessible() override;
    PanelAccessible(const PanelAccessible&) = delete;
    PanelAccessible& operator=(const PanelAccessible&) = delete;

    // Makes the panel's interface this one: installed once, for every panel.
    static void install();
    static QAccessibleInterface* factory(const QString& className, QObject* object);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;

    QAccessibleInterface* switchInterface(int relay) const;
    QAccessibleInterface* pinInterface(int relay, int input) const;  // input 1..4

private:
    std::vector<QWidget*> controls() const;

    std::array<QAccessible::Id, 5> fSwitchIds{};
    std::array<QAccessible::Id, 20> fPinIds{};
};

// Tell assistive technology, when it listens, what changed in the panel.
void refreshPanelAccessible(PanelPins& pins);
void announcePinFocus(PanelPins& pins);
void announceSelection(PanelPins& pins, int relay);
void announceSwitchState(PanelPins& pins, int relay);
void announceNames(PanelPins& pins, int relay);
