// The switch panel's input pins as the keyboard and assistive technology
// reach them: which pin the keyboard is on (drawn as a ring while the panel
// has the keyboard), what each pin and switch is called and how it stands,
// and the two actions a pin offers, selecting it and renaming its label,
// each made exactly as the pointer makes it.
#pragma once

#include "bank/BankListener.h"
#include "switchview/PinFocus.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <array>

namespace vornalis::bank {
class SwitchBank;
}

class FocusRing;
class RelayPanelView;
class TRelayFrame;
enum class PanelKey;

class PanelPins final : public QObject, private vornalis::bank::BankListener {
    Q_OBJECT
public:
    // A child of the panel; the frames stand in the panel's scene and the
    // bank outlives the panel.
    PanelPins(RelayPanelView* panel, const std::array<TRelayFrame*, vornalis::kPanelSwitchCount>& frames,
              vornalis::bank::SwitchBank& bank);
    ~PanelPins() override;

    RelayPanelView* panel() const { return fPanel; }
    vornalis::PinFocus focus() const { return fFocus; }
    // True while the keyboard's ring is shown (the panel has the keyboard).
    bool focusShown() const;
    // A click on a pin: the keyboard goes on from there.
    void followClick(int relay, TLine input) { moveFocus({relay, input}); }

    // "Switch 2, <relay label>" and "Switch 2, input 3, <input label>", with
    // the labels as the bank holds them.
    QString switchName(int relay) const;
    QString pinName(int relay, TLine input) const;
    // How the switch stands, in plain words, from the bank.
    QString switchDescription(int relay) const;
    bool selected(int relay, TLine input) const;
    // On the screen, for assistive technology.
    QRect switchScreenRect(int relay) const;
    QRect pinScreenRect(int relay, TLine input) const;

    // What a click on the pin does.
    void press(int relay, TLine input);
    // What a click on the focused pin's label does.
    void renameFocused();

private:
    void onKey(PanelKey key);
    void moveFocus(vornalis::PinFocus to);
    void placeRing();
    QRectF pinSceneRect(int relay, TLine input) const;
    QRect toScreen(const QRectF& sceneRect) const;

    // The bank's news, told on to assistive technology when it listens.
    void selectionRecorded(int relay) override;
    void switchStateChanged(int relay) override;
    void labelChanged(int relay, vornalis::bank::LabelKey key) override;

    RelayPanelView* fPanel;
    std::array<TRelayFrame*, vornalis::kPanelSwitchCount> fFrames;
    vornalis::bank::SwitchBank& fBank;
    FocusRing* fRing;  // owned by the panel's scene
    vornalis::PinFocus fFocus;
};
