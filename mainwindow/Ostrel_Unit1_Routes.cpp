// The main window's routes and interlocks: the drop-down of the
// configuration's routes in the top bar (showing the route in effect),
// "Save selection as route...", "Delete route...", and what the window shows
// when an interlock refuses a click.
#include "mainwindow/Ostrel_Unit1.h"

#include "bank/Interlocks.h"
#include "bank/SwitchBank.h"
#include "platform/Dialogs.h"
#include "platform/TApplication.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

const QString kRoutePrompt = QStringLiteral("Name of the route:");
const QString kNoSelection = QStringLiteral("No switch has an input selected: a route needs at least one.");
const QString kBadName =
    QStringLiteral("A route's name may not be empty, start with \";\", or hold \"=\".");
const QString kDeletePrompt = QStringLiteral("Name of the route to delete:");

// Lists a route's channels in their stored order, separated by commas. The questions before
// replacing or deleting a route use it, so the user sees what would be lost.
QString channelsText(const vornalis::bank::Route& route)
{
    QStringList channels;
    for (const vornalis::bank::Channel& channel : route.channels)
        channels.append(QString::fromStdString(vornalis::bank::channelText(channel)));
    return channels.join(QStringLiteral(", "));
}

}  // namespace

// Builds the three controls as children of Panel1. They start out empty, and showRoutes later
// fills the box from the bank.
void TOstrelForm::buildRouteControls()
{
    RouteBox = new QComboBox(Panel1);
    RouteBox->setObjectName(QStringLiteral("RouteBox"));
    RouteBox->setPlaceholderText(QStringLiteral("Routes"));
    RouteBox->setMinimumWidth(140);
    RouteBox->setAccessibleName(QStringLiteral("Routes"));
    RouteBox->setToolTip(QStringLiteral("Selects the switches of a route, in the order written"));
    SaveRouteButton = new QPushButton(QStringLiteral("Save selection as route..."), Panel1);
    SaveRouteButton->setObjectName(QStringLiteral("SaveRouteButton"));
    DeleteRouteButton = new QPushButton(QStringLiteral("Delete route..."), Panel1);
    DeleteRouteButton->setObjectName(QStringLiteral("DeleteRouteButton"));
    DeleteRouteButton->setToolTip(
        QStringLiteral("Deletes the route the box shows, or one you name when it shows none"));
    // With no routes listed yet there is nothing to delete. showRoutes sets this again each time
    // it rebuilds the list.
    DeleteRouteButton->setEnabled(false);
    // Beside the file buttons, before the status area.
    if (auto* row = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        row->insertWidget(0, RouteBox);
        row->insertWidget(1, SaveRouteButton);
        row->insertWidget(2, DeleteRouteButton);
    }
    // The activated signal comes only from a user's choice, not from setCurrentIndex. The code can
    // therefore move the box to the route in effect without selecting that route again.
    connect(RouteBox, &QComboBox::activated, this, [this](int index) {
        // The name is copied first, because chooseRoute may rebuild the list and the index would
        // then mean something else.
        const QString name = RouteBox->itemText(index);
        // Until the readback proves it, the box shows no route in effect; the
        // same route can be chosen again all the same.
        TApplication::runHandler([this, &name] { chooseRoute(name); });
        showRouteInEffect();
    });
    connect(SaveRouteButton, &QPushButton::clicked, this,
            [this] { TApplication::runHandler([this] { SaveRouteButtonClick(SaveRouteButton); }); });
    connect(DeleteRouteButton, &QPushButton::clicked, this,
            [this] { TApplication::runHandler([this] { DeleteRouteButtonClick(DeleteRouteButton); }); });
}

// Rebuilds the box from the bank. Clearing and refilling disturb the current index, so
// showRouteInEffect has to come last.
void TOstrelForm::showRoutes()
{
    if (!RouteBox || !fBank)
        return;
    RouteBox->clear();
    for (const vornalis::bank::Route& route : fBank->routes())
        RouteBox->addItem(QString::fromStdU16String(route.name));
    DeleteRouteButton->setEnabled(!fBank->routes().empty());
    showRouteInEffect();
}

void TOstrelForm::showRouteInEffect()
{
    if (!RouteBox || !fBank)
        return;
    // The box lists the bank's routes in the bank's order.
    int index = -1;
    // The index is the pointer's distance from the first element, so routeInEffect must point into
    // the storage of routes(): the third route gives 2. With no route in effect the index stays
    // -1, and the box shows its placeholder.
    if (const vornalis::bank::Route* route = fBank->routeInEffect())
        index = int(route - fBank->routes().data());
    if (RouteBox->currentIndex() != index)
        RouteBox->setCurrentIndex(index);
}

// Asks the bank as a caller that holds no lock key. The click handlers ask before opening a dialog
// and again before changing anything, since a lock can be taken while a dialog is open.
bool TOstrelForm::lockedOut() const
{
    return fBank && fBank->lockedAgainst(vornalis::bank::kNoLockKey).has_value();
}

void TOstrelForm::chooseRoute(const QString& name)
{
    if (lockedOut()) {
        showRoutes();  // the box goes back to the route in effect
        return;
    }
    fBank->selectRoute(name.toStdU16String(), driveMode(), vornalis::bank::SelectionOrigin::Route);
}

// The channels are gathered before any dialog opens, so the route holds the selection as it was at
// the click, even if a switch changes meanwhile.
void TOstrelForm::SaveRouteButtonClick(QObject*)
{
    if (lockedOut())
        return;
    std::vector<vornalis::bank::Channel> channels;
    // Channels go in by ascending relay number. If only relays 0 and 3 have an input selected, the
    // route gets two channels, relay 0 first.
    for (int relay = 0; relay < vornalis::bank::kSwitchCount; ++relay) {
        const TLine selected = fBank->state(relay).selected;
        if (isInput(selected))
            channels.push_back({relay, selected});
    }
    if (channels.empty()) {
        fDialogs->showError(this, kNoSelection);
        return;
    }
    const std::optional<QString> name =
        fDialogs->inputText(this, QStringLiteral("Save selection as route"), kRoutePrompt);
    if (!name)
        return;
    // The lookup and defineRoute both get the trimmed name, so the route asked about is the one
    // replaced.
    const std::u16string wanted = vornalis::bank::trimmedName(name->toStdU16String());
    if (const vornalis::bank::Route* existing = fBank->route(wanted)) {
        const QString question = QStringLiteral("A route named \"%1\" exists (%2). Replace it?")
                                     .arg(QString::fromStdU16String(existing->name), channelsText(*existing));
        if (fDialogs->messageDlg(this, question, TMsgDlgType::Confirmation, {mrYes, mrNo}, mrNo) != mrYes)
            return;
    }
    if (lockedOut())
        return;
    if (!fBank->defineRoute(wanted, channels))
        fDialogs->showError(this, kBadName);
}

void TOstrelForm::DeleteRouteButtonClick(QObject*)
{
    if (lockedOut() || fBank->routes().empty())
        return;
    // An index of -1 means no route is shown, and the empty name leads to the question below.
    QString name = RouteBox->currentIndex() >= 0 ? RouteBox->currentText() : QString();
    if (name.isEmpty()) {
        const std::optional<QString> asked =
            fDialogs->inputText(this, QStringLiteral("Delete route"), kDeletePrompt);
        if (!asked)
            return;
        name = *asked;
    }
    const vornalis::bank::Route* route = fBank->route(vornalis::bank::trimmedName(name.toStdU16String()));
    if (!route) {
        fDialogs->showError(this, QStringLiteral("No route is named \"%1\".").arg(name.trimmed()));
        return;
    }
    // The name is copied before the question opens, because the route pointer may not survive
    // changes to the bank's list while the dialog runs.
    const QString routeName = QString::fromStdU16String(route->name);
    const QString question =
        QStringLiteral("Delete the route \"%1\" (%2)?").arg(routeName, channelsText(*route));
    if (fDialogs->messageDlg(this, question, TMsgDlgType::Confirmation, {mrYes, mrNo}, mrNo) != mrYes)
        return;
    if (lockedOut())
        return;
    fBank->deleteRoute(routeName.toStdU16String());
}

void TOstrelForm::BankView::routesChanged()
{
    fForm.showRoutes();
}

// The switch number is ignored, because a change to any one switch can complete or end a route.
void TOstrelForm::BankView::switchStateChanged(int)
{
    fForm.showRouteInEffect();
}
