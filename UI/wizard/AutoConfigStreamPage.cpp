/*
 * Collects the service, server, key and bitrate choice and hands them to the wizard when the user
 * moves on. Most changes in the form run through ServiceChanged, which shows or hides fields and
 * ends in UpdateCompleted, where pageComplete is worked out for isComplete. UpdateServerList and
 * UpdateKeyLink also follow a new service and keep the server list and key link in step with it.
 * Before validatePage, only limitToRegions is written to the wizard, and UpdateCompleted reads it
 * back.
 */
#include "AutoConfigStreamPage.h"
#include "ui_AutoConfigStreamPage.h"

#include "AutoConfig.h"
#include "Auth.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"
#include "kiv-holders.hpp"
#include "service-list.h"

#include <kiv.h>

AutoConfigStreamPage::AutoConfigStreamPage(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::AutoConfigStreamPage)
{
    ui->setupUi(this);
    ui->bitrateLabel->setVisible(false);
    ui->bitrate->setVisible(false);
    ui->connectAccount2->setVisible(false);
    ui->disconnectAccount->setVisible(false);

    // Half the row spacing goes below the top layout and half above each sub-page, so the gap
    // between them adds up to one ordinary row gap: a spacing of 6 gives 3 and 3.
    const int half = ui->topLayout->verticalSpacing() / 2;
    QMargins m = ui->topLayout->contentsMargins();
    ui->topLayout->setContentsMargins(m.left(), m.top(), m.right(), half);
    m = ui->loginPageLayout->contentsMargins();
    ui->loginPageLayout->setContentsMargins(m.left(), half, m.right(), m.bottom());
    m = ui->streamkeyPageLayout->contentsMargins();
    ui->streamkeyPageLayout->setContentsMargins(m.left(), half, m.right(), m.bottom());

    setTitle(LookupQText("Basic.AutoConfig.StreamPage"));
    setSubTitle(LookupQText("Basic.AutoConfig.StreamPage.SubTitle"));

    // Filled before the signals are connected, so this first fill runs none of the slots below.
    LoadServices(false);

    auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // Qt runs slots in the order of connection: a new service goes through ServiceChanged first,
    // then UpdateServerList, then UpdateKeyLink.
    connect(ui->service, indexChanged, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->customServer, &QLineEdit::textChanged, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->doBandwidthTest, &QCheckBox::toggled, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->service, indexChanged, this, &AutoConfigStreamPage::UpdateServerList);
    connect(ui->service, indexChanged, this, &AutoConfigStreamPage::UpdateKeyLink);
    connect(ui->key, &QLineEdit::textChanged, this, &AutoConfigStreamPage::UpdateCompleted);
    connect(ui->connectAccount2, &QPushButton::clicked, ui->connectAccount, &QPushButton::click);
    for (QCheckBox *box : {ui->regionUS, ui->regionEU, ui->regionAsia, ui->regionOther})
        connect(box, &QCheckBox::toggled, this, &AutoConfigStreamPage::UpdateCompleted);
}

AutoConfigStreamPage::~AutoConfigStreamPage() = default;

AutoConfig *AutoConfigStreamPage::Wizard() const
{
    return static_cast<AutoConfig *>(wizard());
}

bool AutoConfigStreamPage::CustomChosen() const
{
    return ui->service->currentData().toInt() == CustomEntry;
}

bool AutoConfigStreamPage::ShowAllChosen() const
{
    return ui->service->currentData().toInt() == ShowAllEntry;
}

bool AutoConfigStreamPage::isComplete() const
{
    return pageComplete;
}

int AutoConfigStreamPage::nextId() const
{
    return AutoConfig::TestPageId;
}

void AutoConfigStreamPage::LoadServices(bool showAll)
{
    servicelist::FillServices(ui->service, showAll, rememberedService);
}

// Choosing the show-all entry reloads the list in full and opens it again; rememberedService is
// not overwritten with that entry's text, so the last real choice is what LoadServices passes on.
// Any other entry becomes the remembered one and decides which servers are offered.
void AutoConfigStreamPage::UpdateServerList()
{
    if (ShowAllChosen()) {
        LoadServices(true);
        ui->service->showPopup();
        return;
    }
    rememberedService = ui->service->currentText();
    servicelist::FillServers(ui->server, rememberedService);
}

// Arranges the page for three cases: a custom server, a listed service with a bandwidth test, and
// a listed service without one. It also runs when the custom address or the test box changes, so
// it must give the same layout when repeated.
void AutoConfigStreamPage::ServiceChanged()
{
    if (ShowAllChosen())
        return;
    const QString name = ui->service->currentText();
    bool regional = name == "Twitch" || name == "Smashcast";
    // wizard() is null until the page has been added to a wizard, hence the checks here and below.
    if (name == "Twitch" && Wizard() && Wizard()->twitchFirstServerAuto)
        regional = false;
    const bool testing = ui->doBandwidthTest->isChecked();
    const bool custom = CustomChosen();

    ui->disconnectAccount->setVisible(false);
    ui->connectAccount2->setVisible(false);

    // Both widgets leave the layout first because their row depends on the case. With a listed
    // service under test they stay out and hidden, since the test picks the server.
    ui->streamkeyPageLayout->removeWidget(ui->serverLabel);
    ui->streamkeyPageLayout->removeWidget(ui->serverStackedWidget);
    if (custom) {
        ui->streamkeyPageLayout->insertRow(1, ui->serverLabel, ui->serverStackedWidget);
        ui->region->setVisible(false);
        ui->serverStackedWidget->setCurrentIndex(1);
        // A custom address stays visible even during a test, as there is no list to pick from.
        ui->serverStackedWidget->setVisible(true);
        ui->serverLabel->setVisible(true);
    } else {
        if (!testing)
            ui->streamkeyPageLayout->insertRow(2, ui->serverLabel, ui->serverStackedWidget);
        ui->region->setVisible(regional && testing);
        ui->serverStackedWidget->setCurrentIndex(0);
        ui->serverStackedWidget->setHidden(testing);
        ui->serverLabel->setHidden(testing);
    }

    // Must be set before UpdateCompleted, which asks for a ticked region only while this is true.
    if (Wizard())
        Wizard()->limitToRegions = regional && testing;
    ui->bitrateLabel->setHidden(testing);
    ui->bitrate->setHidden(testing);
    UpdateCompleted();
}

void AutoConfigStreamPage::UpdateKeyLink()
{
    if (CustomChosen()) {
        ui->doBandwidthTest->setEnabled(true);
        return;
    }
    const QString name = ui->service->currentText();
    const bool youtube = name == "YouTube / YouTube Gaming";
    // If the box was ticked, this emits toggled, and ServiceChanged brings the server and bitrate
    // fields back.
    if (youtube)
        ui->doBandwidthTest->setChecked(false);
    ui->doBandwidthTest->setEnabled(!youtube);

    const QString link = servicelist::StreamKeyLink(name);
    if (link.isEmpty()) {
        ui->streamKeyButton->setVisible(false);
        return;
    }
    ui->streamKeyButton->setTargetUrl(QUrl(link));
    ui->streamKeyButton->setVisible(true);
}

// The conditions go from strict to loose: the login page is never complete, then a key or a
// connected account is needed, then a custom service needs an address. A listed service needs at
// least one region, but only while the test is limited to regions.
void AutoConfigStreamPage::UpdateCompleted()
{
    bool complete;
    if (ui->stackedWidget->currentWidget() == ui->loginPage)
        complete = false;
    else if (ui->key->text().isEmpty() && !connectedAccount)
        complete = false;
    else if (CustomChosen())
        complete = !ui->customServer->text().isEmpty();
    else
        complete = !(Wizard() && Wizard()->limitToRegions) || ui->regionUS->isChecked() ||
                   ui->regionEU->isChecked() || ui->regionAsia->isChecked() ||
                   ui->regionOther->isChecked();
    pageComplete = complete;
    emit completeChanged();
}

// Copies the choices into the wizard for the test stages. Returning false keeps the user on this
// page; the values already copied are simply written again on the next attempt.
bool AutoConfigStreamPage::validatePage()
{
    AutoConfig *wiz = Wizard();
    const bool custom = CustomChosen();
    wiz->usesCustomServer = custom;

    KIVData serviceSettings = kiv_data_create();
    if (!custom)
        kiv_data_set_string(serviceSettings, "service", ui->service->currentText().toUtf8().constData());
    KIVService service = kiv_service_create(custom ? "rtmp_custom" : "rtmp_common", "temp_service",
                                            serviceSettings, nullptr);

    // With a test, 10000 is only the rate to start from; without one, the user's own value counts.
    const int bitrate = ui->doBandwidthTest->isChecked() ? 10000 : ui->bitrate->value();
    KIVData encoderSettings = kiv_data_create();
    kiv_data_set_int(encoderSettings, "bitrate", bitrate);
    kiv_service_apply_encoder_settings(service, encoderSettings, nullptr);

    if (custom) {
        wiz->serverDisplayName = wiz->serverAddress = ui->customServer->text().toStdString();
    } else {
        wiz->serverDisplayName = ui->server->currentText().toStdString();
        wiz->serverAddress = ui->server->currentData().toString().toStdString();
    }
    wiz->runBandwidthTest = ui->doBandwidthTest->isChecked();
    // Read back from the settings rather than taken from the local value, because the service was
    // given the chance to change them just before. Without a bandwidth test this is also the
    // result.
    wiz->testStartBitrate = int(kiv_data_get_int(encoderSettings, "bitrate"));
    wiz->resultBitrate = wiz->testStartBitrate;
    wiz->includeUS = ui->regionUS->isChecked();
    wiz->includeEU = ui->regionEU->isChecked();
    wiz->includeAsia = ui->regionAsia->isChecked();
    wiz->includeOther = ui->regionOther->isChecked();
    wiz->serviceListName = ui->service->currentText().toStdString();
    if (ui->preferHardware)
        wiz->favourHardware = ui->preferHardware->isChecked();
    wiz->streamKey = ui->key->text().toStdString();

    if (custom)
        wiz->serviceKind = AutoConfig::OtherService;
    else if (wiz->serviceListName == "Twitch")
        wiz->serviceKind = AutoConfig::Twitch;
    else if (wiz->serviceListName == "Smashcast")
        wiz->serviceKind = AutoConfig::Smashcast;
    else
        wiz->serviceKind = AutoConfig::OtherService;

    // For services other than Twitch the user must agree to the test stream first; answering No
    // leaves the page open so the test can be unticked.
    if (wiz->serviceKind != AutoConfig::Twitch && wiz->runBandwidthTest) {
        const QMessageBox::StandardButton answer = KIVMessageBox::question(
            this, LookupQText("Basic.AutoConfig.StreamPage.StreamWarning.Title"),
            LookupQText("Basic.AutoConfig.StreamPage.StreamWarning.Text"));
        if (answer == QMessageBox::No)
            return false;
    }
    return true;
}

void AutoConfigStreamPage::on_show_clicked()
{
    if (ui->key->echoMode() == QLineEdit::Password) {
        ui->key->setEchoMode(QLineEdit::Normal);
        ui->show->setText(LookupQText("Hide"));
    } else {
        ui->key->setEchoMode(QLineEdit::Password);
        ui->show->setText(LookupQText("Show"));
    }
}

void AutoConfigStreamPage::on_connectAccount_clicked() {}

void AutoConfigStreamPage::on_disconnectAccount_clicked()
{
    const QMessageBox::StandardButton answer = KIVMessageBox::question(
        this, LookupQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
        LookupQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"));
    // Declining leaves the account, the key and the visible fields as they were.
    if (answer == QMessageBox::No)
        return;
    if (KIVBasic *main = Wizard()->MainWindow())
        main->SetAuth(nullptr);
    connectedAccount.reset();
    ui->streamKeyWidget->setVisible(true);
    ui->streamKeyLabel->setVisible(true);
    ui->connectAccount2->setVisible(true);
    ui->disconnectAccount->setVisible(false);
    ui->key->setText(QString());
}

void AutoConfigStreamPage::on_useStreamKey_clicked()
{
    // Switching the stacked page triggers no update here, and the login page counts as incomplete,
    // so completion is worked out again by hand.
    ui->stackedWidget->setCurrentWidget(ui->streamkeyPage);
    UpdateCompleted();
}
