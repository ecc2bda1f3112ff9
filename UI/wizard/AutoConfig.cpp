/*
 * Carries the wizard from the present configuration to the saved result. The constructor fills the
 * shared members from the main window's service, the engine's video settings and its encoder list,
 * then sets up the stream page from them. When the wizard closes, done() stops the test worker
 * and, if the user accepted, writes the members into the service and the profile. The worker is
 * also stopped before destruction, since it reads those members. Without a main window the wizard
 * can still open, but it saves nothing.
 */
#include "AutoConfig.h"
#include "ui_AutoConfigStreamPage.h"

#include "AutoConfigRules.h"
#include "AutoConfigStartPage.h"
#include "AutoConfigStreamPage.h"
#include "AutoConfigTestPage.h"
#include "AutoConfigVideoPage.h"
#include "Auth.h"
#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "KIVBasic.h"
#include "qt-wrappers.h"
#include "kiv-holders.hpp"

#include <kiv.h>
#include <util/platform.h>

#include <cstring>

namespace {

// These are the values stored in the profile, in the order of EncoderChoice from Nvenc to Amd;
// they differ from the engine ids that TestHardwareEncoding compares.
const char *const kHardwareEncoderIds[] = {"nvenc", "qsv", "amd"};

} // namespace

// The cast gives null when the parent is not a KIVBasic, so main is tested before its methods are
// called.
AutoConfig::AutoConfig(QWidget *parent) : QWizard(parent), main(qobject_cast<KIVBasic *>(parent))
{
    // Switched off again in the destructor.
    EnableThreadedMessageBoxes(true);

    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "seconds", 5);
    proc_handler_call(kiv_get_proc_handler(), "twitch_ingests_refresh", &cd);
    calldata_free(&cd);

    // Held for the wizard's lifetime and given back in the destructor, whose test keeps the count
    // from dropping below zero.
    if (main)
        main->outputBlockCount++;

    if (KIVApp *app = App()) {
        KIVEventFilter *filter = app->CreateShortcutFilter();
        // As a child of the wizard, the filter is deleted along with it.
        filter->setParent(this);
        installEventFilter(filter);
        shortcutFilter = filter;
    }

    // The type stays empty when no service is stored, which makes usesCustomServer false below.
    std::string type;
    ReadServiceFile(type);

    // The wizard owns the pages once they are set. The stream page has to exist before
    // PreselectService fills its widgets.
    streamSettingsPage = new AutoConfigStreamPage();
    setPage(StartPageId, new AutoConfigStartPage());
    setPage(VideoPageId, new AutoConfigVideoPage());
    setPage(StreamPageId, streamSettingsPage);
    testPage = new AutoConfigTestPage();
    setPage(TestPageId, testPage);

    setWindowTitle(LookupQText("Basic.AutoConfig"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    kiv_video_info video{};
    // If the engine reports no video settings, the canvas keeps its defaults of 1920x1080.
    if (kiv_get_video_info(&video)) {
        canvasWidth = int(video.base_width);
        canvasHeight = int(video.base_height);
    }

    DetectTwitchAutoServer();
    // Set before PreselectService, which chooses between the custom address and the server list by
    // this flag.
    usesCustomServer = type == "rtmp_custom";
    PreselectService();

    TestHardwareEncoding();
    Ui::AutoConfigStreamPage *page = streamSettingsPage->ui.get();
    if (hasHardwareEncoder) {
        // Ticked when NVENC is present or the machine has at most four physical cores: four cores
        // with QSV tick it, six cores with only AMD do not.
        page->preferHardware->setChecked(hasNvenc || os_get_physical_cores() < 5);
    } else {
        delete page->preferHardware;
        // Cleared so that the generated ui struct holds no pointer to the deleted widget; code
        // using the checkbox must test for null.
        page->preferHardware = nullptr;
    }

    // An empty set switches off all the wizard options.
    setOptions(QWizard::WizardOptions());
    setButtonText(QWizard::FinishButton, LookupQText("Basic.AutoConfig.ApplySettings"));
    setButtonText(QWizard::BackButton, LookupQText("Back"));
    setButtonText(QWizard::NextButton, LookupQText("Next"));
    setButtonText(QWizard::CancelButton, LookupQText("Cancel"));
}

AutoConfig::~AutoConfig()
{
    // The test worker reads this wizard's members: it ends before they go.
    StopTests();
    if (main && main->outputBlockCount > 0)
        main->outputBlockCount--;
    EnableThreadedMessageBoxes(false);
}

void AutoConfig::StopTests()
{
    // A finished wizard gets here twice, from done() and from the destructor, so StopWorker has to
    // tolerate a repeated call.
    if (testPage)
        testPage->StopWorker();
}

void AutoConfig::ReadServiceFile(std::string &type)
{
    // The main window's reading, so that the key comes from the credential store.
    KIVData data = main ? main->ReadServiceFile() : nullptr;
    if (!data)
        return;
    type = kiv_data_get_string(data, "type");
    KIVData settings = kiv_data_get_obj(data, "settings");
    // A service stored without settings is read as an empty object instead of a null one.
    if (!settings)
        settings = kiv_data_create();
    serviceListName = kiv_data_get_string(settings, "service");
    serverAddress = kiv_data_get_string(settings, "server");
    streamKey = kiv_data_get_string(settings, "key");
}

void AutoConfig::DetectTwitchAutoServer()
{
    KIVData settings = kiv_data_create();
    kiv_data_set_string(settings, "service", "Twitch");
    KIVPropertiesOwner props(
        kiv_get_service_properties("rtmp_common"));
    if (!props)
        return;
    // The list of servers depends on the chosen service, so the settings naming Twitch are applied
    // before the list is read.
    kiv_properties_apply_settings(props.get(), settings);
    kiv_property_t *servers = kiv_properties_get(props.get(), "server");
    twitchFirstServerAuto = kiv_property_list_item_count(servers) > 0 &&
                            std::strcmp(kiv_property_list_item_string(servers, 0), "auto") == 0;
}

void AutoConfig::PreselectService()
{
    Ui::AutoConfigStreamPage *page = streamSettingsPage->ui.get();
    if (!serviceListName.empty()) {
        const QString name = QString::fromStdString(serviceListName);
        // Signals are held back while the service is selected, so the page does not react before
        // its server list and key are ready; ServiceChanged is called once at the end instead.
        page->service->blockSignals(true);
        int idx = -1;
        for (int i = 0; i < page->service->count() && idx == -1; ++i)
            if (page->service->itemText(i) == name)
                idx = i;
        // A stored service that the list lacks is added at the top, so it stays selected rather
        // than being replaced by another.
        if (idx == -1) {
            page->service->insertItem(0, name);
            idx = 0;
        }
        page->service->setCurrentIndex(idx);
        page->service->blockSignals(false);
    }

    // The server list is rebuilt for the selected service first, because the stored address is
    // looked up in it below.
    streamSettingsPage->UpdateServerList();
    streamSettingsPage->UpdateKeyLink();
    streamSettingsPage->rememberedService.clear();

    if (usesCustomServer) {
        page->customServer->setText(QString::fromStdString(serverAddress));
        const int custom = page->service->findData(int(AutoConfigStreamPage::CustomEntry));
        page->service->setCurrentIndex(custom);
    } else {
        // An address that is not in the list falls back to the first server.
        const int idx = page->server->findData(QString::fromStdString(serverAddress));
        page->server->setCurrentIndex(idx == -1 ? 0 : idx);
    }
    if (!streamKey.empty())
        page->key->setText(QString::fromStdString(streamKey));
    if (main)
        page->bitrate->setValue(int(config_get_int(main->Config(), "SimpleOutput", "VBitrate")));
    streamSettingsPage->ServiceChanged();
}

void AutoConfig::TestHardwareEncoding()
{
    const char *id = nullptr;
    // The index runs until the engine has no more types. Several flags may be set, and
    // hasHardwareEncoder is true if at least one of them is.
    for (size_t i = 0; kiv_enum_encoder_types(i, &id); ++i) {
        if (std::strcmp(id, "ffmpeg_nvenc") == 0)
            hasNvenc = hasHardwareEncoder = true;
        else if (std::strcmp(id, "kiv_qsv11") == 0)
            hasQsv = hasHardwareEncoder = true;
        else if (std::strcmp(id, "amd_amf_h264") == 0)
            hasAmd = hasHardwareEncoder = true;
    }
}

bool AutoConfig::CanTestServer(const char *serverName) const
{
    autoconfig::RegionChoice regions;
    regions.limitToRegions = limitToRegions;
    regions.us = includeUS;
    regions.eu = includeEU;
    regions.asia = includeAsia;
    regions.other = includeOther;
    return autoconfig::CanTestServer(regions, serviceKind, serverName);
}

const char *AutoConfig::EncoderId(int choice)
{
    // Nvenc is 1 and maps to index 0, Amd is 3 and maps to index 2. X264, SameAsStream and values
    // out of range give "x264", which is why SaveSettings tests for SameAsStream itself.
    return choice >= Nvenc && choice <= Amd ? kHardwareEncoderIds[choice - 1] : "x264";
}

void AutoConfig::done(int result)
{
    // Nothing the worker uses may change or go while it still runs.
    StopTests();
    QWizard::done(result);
    // Cancelling leaves the service and the profile as they were.
    if (result != QDialog::Accepted)
        return;
    // The stream settings go first because they only change the profile in memory; SaveSettings
    // then writes it to disk. With RecordingFirst the streaming service is left alone.
    if (runPriority == StreamingFirst)
        SaveStreamSettings();
    SaveSettings();
}

void AutoConfig::SaveStreamSettings()
{
    if (!main)
        return;
    const char *type = usesCustomServer ? "rtmp_custom" : "rtmp_common";
    // Taken from the old service before it is replaced, so that the new one is created with the
    // same hotkeys.
    KIVData hotkeys = kiv_hotkeys_save_service(main->GetService());

    KIVData settings = kiv_data_create();
    if (!usesCustomServer)
        kiv_data_set_string(settings, "service", serviceListName.c_str());
    kiv_data_set_string(settings, "server", serverAddress.c_str());
    kiv_data_set_string(settings, "key", streamKey.c_str());

    KIVService service = kiv_service_create(type, "default_service", settings, hotkeys);
    // Returning here keeps the old service together with its old bitrate and encoder; SaveSettings
    // still runs afterwards.
    if (!service)
        return;
    main->SetService(service);
    main->SaveService();

    main->SetAuth(streamSettingsPage->connectedAccount);
    // There may be no connected account, in which case there are no widgets to load.
    if (main->GetAuth())
        main->GetAuth()->LoadWidgets();

    config_t *profile = main->Config();
    config_set_int(profile, "SimpleOutput", "VBitrate", resultBitrate);
    config_set_string(profile, "SimpleOutput", "StreamEncoder", EncoderId(streamEncoderChoice));
    config_remove_value(profile, "SimpleOutput", "UseAdvanced");
}

void AutoConfig::SaveSettings()
{
    if (!main)
        return;
    config_t *profile = main->Config();
    // With SameAsStream the recording encoder already in the profile is kept.
    if (recEncoderChoice != SameAsStream)
        config_set_string(profile, "SimpleOutput", "RecEncoder", EncoderId(recEncoderChoice));
    config_set_string(profile, "Output", "Mode", "Simple");
    config_set_string(profile, "SimpleOutput", "RecQuality", recQualityChoice == Small ? "Small" : "Stream");
    config_set_int(profile, "Video", "BaseCX", canvasWidth);
    config_set_int(profile, "Video", "BaseCY", canvasHeight);
    config_set_int(profile, "Video", "OutputCX", outputWidth);
    config_set_int(profile, "Video", "OutputCY", outputHeight);
    // CurrentRate leaves the profile's frame rate untouched; otherwise the numerator is stored as
    // text, so 60 becomes "60".
    if (fpsPreference != CurrentRate) {
        config_set_uint(profile, "Video", "FPSType", 0);
        config_set_string(profile, "Video", "FPSCommon", std::to_string(resultFpsNum).c_str());
    }
    // The reset comes after the new sizes and rate are in the profile. A failed reset does not
    // prevent the save: both outcomes are collected and reported together.
    const int videoResult = main->ResetVideo();
    main->ResetOutputs();
    const bool saved = config_save_safe(profile, "tmp", nullptr) == CONFIG_SUCCESS;
    ReportSaveFailures(videoResult, saved);
}

// Reported like the settings dialog's saves: a warning in the log and a box.
void AutoConfig::ReportSaveFailures(int videoResult, bool profileSaved)
{
    // The two failures are independent, so the user may see both boxes, one after the other.
    if (videoResult != KIV_VIDEO_SUCCESS) {
        blog(LOG_WARNING, "Auto-configuration: video reset failed (%d)", videoResult);
        KIVMessageBox::critical(main, LookupQText("Basic.AutoConfig"),
                                KIVBasic::VideoRefusalText(videoResult, uint64_t(canvasWidth),
                                                           uint64_t(canvasHeight)));
    }
    if (!profileSaved) {
        blog(LOG_WARNING, "Auto-configuration: the profile could not be saved");
        KIVMessageBox::critical(main, LookupQText("Basic.Settings.SaveFailed.Title"),
                                LookupQText("Basic.Settings.SaveFailed.Text"));
    }
}
