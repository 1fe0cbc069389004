// The main window's routes and interlocks: the drop-down of the
// configuration's routes in the top bar, "Save selection as route...", and
// what the window shows when an interlock refuses a click.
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

}  // namespace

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
    // Beside the file buttons, before the status area.
    if (auto* row = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        row->insertWidget(0, RouteBox);
        row->insertWidget(1, SaveRouteButton);
    }
    connect(RouteBox, &QComboBox::activated, this, [this](int index) {
        const QString name = RouteBox->itemText(index);
        // The box goes back to its placeholder: the same route can be chosen again.
        RouteBox->setCurrentIndex(-1);
        TApplication::runHandler([this, &name] { chooseRoute(name); });
    });
    connect(SaveRouteButton, &QPushButton::clicked, this,
            [this] { TApplication::runHandler([this] { SaveRouteButtonClick(SaveRouteButton); }); });
}

void TOstrelForm::showRoutes()
{
    if (!RouteBox || !fBank)
        return;
    RouteBox->clear();
    for (const vornalis::bank::Route& route : fBank->routes())
        RouteBox->addItem(QString::fromStdU16String(route.name));
    RouteBox->setCurrentIndex(-1);
}

void TOstrelForm::chooseRoute(const QString& name)
{
    fBank->selectRoute(name.toStdU16String(), driveMode(), vornalis::bank::SelectionOrigin::Route);
}

void TOstrelForm::SaveRouteButtonClick(QObject*)
{
    std::vector<vornalis::bank::Channel> channels;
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
    if (!fBank->defineRoute(name->toStdU16String(), channels))
        fDialogs->showError(this, kBadName);
}

void TOstrelForm::BankView::routesChanged()
{
    fForm.showRoutes();
}
