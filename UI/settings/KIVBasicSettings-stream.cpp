// The stream page: the streaming service, its server and the stream key.
// The key and a custom server's password reach the profile only through the
// main window's service saving, which keeps them in the credential store.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QUrl>

#include <kiv-frontend-api.h>

#include "Auth.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"
#include "service-list.h"

// Keeps the stream page in step with the selected service and turns its widgets into a service
// object for the main window. A change of service refills the server list, switches between the
// custom and the listed layout and updates the key link; the list's show-all entry only reloads
// the list and is not a service itself. Loading sets the service before the server, because the
// server list depends on it. One builder makes the settings for both the saved service and the
// temporary one used by the output page's bitrate warnings.
bool KIVBasicSettings::IsCustomService() const
{
    return ui->service->currentData().toInt() == servicelist::kCustomData;
}

// This entry is an action inside the service list, so handlers test for it before treating the
// selection as a service.
bool KIVBasicSettings::IsShowAllEntry() const
{
    return ui->service->currentData().toInt() == servicelist::kShowAllData;
}

void KIVBasicSettings::InitStreamPage()
{
    ui->connectAccount2->setVisible(false);
    ui->disconnectAccount->setVisible(false);
    ui->bandwidthTestEnable->setVisible(false);
    ui->twitchAddonDropdown->setVisible(false);
    ui->twitchAddonLabel->setVisible(false);

    // The gap between the top layout and the page below is split between them, each taking half of
    // the row spacing. A spacing of 6 gives a margin of 3 on either side.
    const int half = ui->topStreamLayout->verticalSpacing() / 2;
    QMargins m = ui->topStreamLayout->contentsMargins();
    m.setBottom(half);
    ui->topStreamLayout->setContentsMargins(m);
    for (QLayout *layout : {static_cast<QLayout *>(ui->loginPageLayout),
                            static_cast<QLayout *>(ui->streamkeyPageLayout)}) {
        m = layout->contentsMargins();
        m.setTop(half);
        layout->setContentsMargins(m);
    }

    // The list is filled before the two connections below are made, so they do not react to the
    // selection changes that filling causes.
    LoadServices(false);

    for (const char *key :
         {"Basic.Settings.Stream.TTVAddon.None", "Basic.Settings.Stream.TTVAddon.BTTV",
          "Basic.Settings.Stream.TTVAddon.FFZ", "Basic.Settings.Stream.TTVAddon.Both"})
        ui->twitchAddonDropdown->addItem(LookupQText(key));

    connect(ui->service, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateServerList()));
    connect(ui->service, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateKeyLink()));
}

void KIVBasicSettings::LoadServices(bool showAll)
{
    servicelist::FillServices(ui->service, showAll, rememberedService);
}

void KIVBasicSettings::UpdateServerList()
{
    // Expands the list and opens it again so that the user can go on choosing. Returning here
    // keeps rememberedService on the last real service; the caption of the show-all entry must not
    // replace it.
    if (IsShowAllEntry()) {
        LoadServices(true);
        ui->service->showPopup();
        return;
    }
    rememberedService = ui->service->currentText();
    servicelist::FillServers(ui->server, rememberedService);
}

// Resets the page to what the new service needs. The account widgets are hidden for every service,
// while the authentication widgets appear only for a custom server.
void KIVBasicSettings::on_service_currentIndexChanged(int)
{
    if (IsShowAllEntry())
        return;
    for (QWidget *widget : {static_cast<QWidget *>(ui->disconnectAccount),
                            static_cast<QWidget *>(ui->bandwidthTestEnable),
                            static_cast<QWidget *>(ui->twitchAddonDropdown),
                            static_cast<QWidget *>(ui->twitchAddonLabel),
                            static_cast<QWidget *>(ui->connectAccount2)})
        widget->setVisible(false);

    const bool custom = IsCustomService();
    for (QWidget *widget : {static_cast<QWidget *>(ui->useAuth),
                            static_cast<QWidget *>(ui->authUsernameLabel),
                            static_cast<QWidget *>(ui->authUsername),
                            static_cast<QWidget *>(ui->authPwLabel),
                            static_cast<QWidget *>(ui->authPwWidget)})
        widget->setVisible(custom);

    if (custom) {
        // The server row is inserted only if the layout does not hold it yet, as this runs on each
        // change of service. Stack page 1 is the custom server's field and page 0 the server list.
        if (ui->streamkeyPageLayout->indexOf(ui->serverStackedWidget) == -1)
            ui->streamkeyPageLayout->insertRow(1, ui->serverLabel, ui->serverStackedWidget);
        ui->serverStackedWidget->setCurrentIndex(1);
        ui->serverStackedWidget->setVisible(true);
        ui->serverLabel->setVisible(true);
        // Must follow the loop above, which shows all authentication widgets. This call hides the
        // user name and password again if authentication is not ticked.
        on_useAuth_toggled();
    } else {
        ui->serverStackedWidget->setCurrentIndex(0);
    }
}

void KIVBasicSettings::on_useAuth_toggled()
{
    // For a listed service these fields are hidden already, and a tick set by code must not bring
    // them back.
    if (!IsCustomService())
        return;
    const bool use = ui->useAuth->isChecked();
    ui->authUsernameLabel->setVisible(use);
    ui->authUsername->setVisible(use);
    ui->authPwLabel->setVisible(use);
    ui->authPwWidget->setVisible(use);
}

void KIVBasicSettings::UpdateKeyLink()
{
    // A custom server has no known key page, so it gets an empty link and the button is hidden, as
    // for a listed service without a link.
    const QString link = IsCustomService() ? QString() : servicelist::StreamKeyLink(ui->service->currentText());
    if (link.isEmpty()) {
        ui->getStreamKeyButton->hide();
        return;
    }
    ui->getStreamKeyButton->setTargetUrl(QUrl(link));
    ui->getStreamKeyButton->show();
}

// The button text names what the next click does, so both are changed together.
static void ToggleEcho(QLineEdit *edit, QPushButton *button)
{
    if (edit->echoMode() == QLineEdit::Password) {
        edit->setEchoMode(QLineEdit::Normal);
        button->setText(LookupQText("Hide"));
    } else {
        edit->setEchoMode(QLineEdit::Password);
        button->setText(LookupQText("Show"));
    }
}

void KIVBasicSettings::on_show_clicked()
{
    ToggleEcho(ui->key, ui->show);
}

void KIVBasicSettings::on_authPwShow_clicked()
{
    ToggleEcho(ui->authPw, ui->authPwShow);
}

void KIVBasicSettings::LoadStream1Settings()
{
    loadingInProgress = true;
    kiv_service_t *service = mainWindow->GetService();
    const char *type = kiv_service_get_type(service);
    KIVData settings = kiv_service_get_settings(service);
    const QString serviceName = QString::fromUtf8(kiv_data_get_string(settings, "service"));
    const QString server = QString::fromUtf8(kiv_data_get_string(settings, "server"));
    const QString key = QString::fromUtf8(kiv_data_get_string(settings, "key"));

    // The custom entry is expected at index 0 of the service list; the fallbacks below use index 1
    // as the first entry after it.
    if (strcmp(type, "rtmp_custom") == 0) {
        ui->service->setCurrentIndex(0);
        ui->customServer->setText(server);
        ui->authUsername->setText(QString::fromUtf8(kiv_data_get_string(settings, "username")));
        ui->authPw->setText(QString::fromUtf8(kiv_data_get_string(settings, "password")));
        ui->useAuth->setChecked(kiv_data_get_bool(settings, "use_auth"));
    } else {
        int idx = ui->service->findText(serviceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A stored service that is not in the list is added, so that opening and saving the page
        // does not silently replace it. An empty name selects index 1 instead.
        if (idx == -1 && !serviceName.isEmpty()) {
            ui->service->insertItem(1, serviceName);
            idx = 1;
        }
        ui->service->setCurrentIndex(idx == -1 ? 1 : idx);
        ui->bandwidthTestEnable->setChecked(kiv_data_get_bool(settings, "bwtest"));
        ui->twitchAddonDropdown->setCurrentIndex(
            int(config_get_int(mainWindow->Config(), "Twitch", "AddonChoice")));
    }

    // Called directly because setting an index that is already current emits no signal. It has to
    // run before the server is selected, since it refills the server list.
    UpdateServerList();

    if (strcmp(type, "rtmp_common") == 0) {
        int idx = ui->server->findData(server, Qt::UserRole,
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A stored server that the service does not list is added at the top, with the address as
        // both text and data, because saving reads the data. With no stored server the first entry
        // is used.
        if (idx == -1 && !server.isEmpty()) {
            ui->server->insertItem(0, server, server);
            idx = 0;
        }
        ui->server->setCurrentIndex(idx == -1 ? 0 : idx);
    }

    ui->key->setText(key);
    rememberedService.clear();
    // Brings the layout in line even if the service index did not change during loading. The
    // argument is ignored; the handler reads the current selection.
    on_service_currentIndexChanged(0);
    UpdateKeyLink();

    // The service cannot be edited while a stream is running.
    ui->streamPage->setEnabled(!kiv_frontend_streaming_active());
    loadingInProgress = false;
}

// The settings of the service the page describes; the secrets are only
// handed to the engine's service object, never written or logged here.
static KIVData StreamPageSettings(Ui::KIVBasicSettings *ui, bool custom, bool full)
{
    KIVData settings = kiv_data_create();
    if (custom) {
        kiv_data_set_string(settings, "server", ui->customServer->text().toUtf8().constData());
        // Only the full form carries the login and the bandwidth test; the short form has the
        // service or server and the key. The user name and password are included only while
        // authentication is ticked.
        if (full) {
            const bool useAuth = ui->useAuth->isChecked();
            kiv_data_set_bool(settings, "use_auth", useAuth);
            if (useAuth) {
                kiv_data_set_string(settings, "username",
                                    ui->authUsername->text().toUtf8().constData());
                kiv_data_set_string(settings, "password",
                                    ui->authPw->text().toUtf8().constData());
            }
        }
    } else {
        kiv_data_set_string(settings, "service", ui->service->currentText().toUtf8().constData());
        kiv_data_set_string(settings, "server",
                            ui->server->currentData().toString().toUtf8().constData());
    }
    if (full)
        kiv_data_set_bool(settings, "bwtest", ui->bandwidthTestEnable->isChecked());
    kiv_data_set_string(settings, "key", ui->key->text().toUtf8().constData());
    return settings;
}

// Builds a new service from the page and hands it to the main window, followed by the connected
// account.
void KIVBasicSettings::SaveStream1Settings()
{
    const bool custom = IsCustomService();
    const char *type = custom ? "rtmp_custom" : "rtmp_common";
    // Hotkeys belong to the service object, so they are taken from the old one before it is
    // replaced and given to the new one.
    KIVData hotkeyData = kiv_hotkeys_save_service(mainWindow->GetService());
    KIVData settings = StreamPageSettings(ui.get(), custom, true);

    if (connectedAccount && connectedAccount->service() == "Twitch") {
        config_t *profile = mainWindow->Config();
        // Must be read before the new choice is written, because writing creates a user value and
        // the test would then always succeed. A reload is requested only when an earlier stored
        // choice has changed, not when one is stored for the first time.
        const bool hadUserValue = config_has_user_value(profile, "Twitch", "AddonChoice");
        const int oldChoice = int(config_get_int(profile, "Twitch", "AddonChoice"));
        const int choice = ui->twitchAddonDropdown->currentIndex();
        config_set_int(profile, "Twitch", "AddonChoice", choice);
        if (choice != oldChoice && hadUserValue)
            authReloadPending = true;
    }

    KIVService newService = kiv_service_create(type, "default_service", settings, hotkeyData);
    // If creation fails, the main window keeps its present service and account.
    if (!newService)
        return;

    mainWindow->SetService(newService);
    mainWindow->SaveService();
    // The account is set before its widgets are loaded; without a connected account this passes an
    // empty one.
    mainWindow->SetAuth(connectedAccount);
    if (connectedAccount)
        connectedAccount->LoadWidgets();
}

// Describes the page's unsaved service without touching the one in use. It gets no hotkeys and the
// short settings, which is enough for SimpleRecordingEncoderChanged to ask for bitrate limits.
KIVService KIVBasicSettings::SpawnTempService()
{
    const bool custom = IsCustomService();
    KIVData settings = StreamPageSettings(ui.get(), custom, false);
    return KIVService(kiv_service_create(custom ? "rtmp_custom" : "rtmp_common", "temp_service",
                                         settings, nullptr));
}

void KIVBasicSettings::on_connectAccount_clicked() {}

void KIVBasicSettings::OnOAuthStreamKeyConnected() {}

void KIVBasicSettings::OnAuthConnected()
{
    // An account reported during loading is not a user change, so it must not mark the page as
    // modified.
    if (loadingInProgress)
        return;
    streamDirty = true;
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void KIVBasicSettings::on_disconnectAccount_clicked()
{
    const auto answer = KIVMessageBox::question(
        this, LookupQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
        LookupQText("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"));
    if (answer == QMessageBox::No)
        return;

    // Takes effect at once, without waiting for the page to be applied. The main window lets go of
    // the account before the page drops its own reference.
    mainWindow->SetAuth(nullptr);
    connectedAccount.reset();

    // The key field comes back because the key must now be typed by hand, and its text is cleared
    // below so that the account's key does not stay in it.
    ui->streamKeyWidget->setVisible(true);
    ui->streamKeyLabel->setVisible(true);
    ui->connectAccount2->setVisible(true);
    ui->disconnectAccount->setVisible(false);
    ui->bandwidthTestEnable->setVisible(false);
    ui->twitchAddonDropdown->setVisible(false);
    ui->twitchAddonLabel->setVisible(false);
    ui->key->setText("");
}

void KIVBasicSettings::on_useStreamKey_clicked()
{
    // Page 1 of the stack holds the key field.
    ui->streamStackWidget->setCurrentIndex(1);
}
