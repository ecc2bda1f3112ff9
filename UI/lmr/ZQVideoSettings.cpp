/*
 * Runs the dialog that picks a push target and a quality preset and writes both to the profile.
 * Opening it reads the stored target and preset, then asks the platform for activities; the answer
 * is parsed into an ActivityAnswer and shown as rows. m_activities holds the JSON text of the
 * listed activities, and m_currentIndex points into it, so choosing a row chooses a target. OK
 * remembers the activity, writes the service file and has the host reload it, then writes the
 * video settings and has the host reset. The stream key goes to the credential store first and
 * into the file only when that fails.
 */
#include "ZQVideoSettings.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkReply>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QUrl>

#include "BackgroundWork.h"
#include "NetworkHelper.h"
#include "ShownText.h"
#include "Singleton.h"
#include "StreamCredentials.h"
#include "UnitLogFile.h"
#include "ZQActivityHost.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "ZQResolveJson.h"
#include "kiv-data.h"
#include "ui_ZQVideoSettings.h"
#include "util/base.h"

static UnitLogFile ZQVideoSettingsUnitLog(UnitLogFile::defaultName());

namespace {

const int kRequestTimeoutMs = 5000;
const int kNarrowHeight = 315;
const int kWideHeight = 355;
const char *const kNoActivity = " 尚无可用活动或者可用活动都已结束";
const char *const kPlatformUnreachable = "网络或服务器异常，请稍后重试";

// Rate and bitrate are text because the profile takes them as strings; saveKIVConfig turns the
// bitrate into a number for the encoder file.
struct QualityPreset {
    int width;
    int height;
    const char *fps;
    const char *bitrate;
};

// By button id 1 to 4.
const QualityPreset kPresets[] = {
    { 1920, 1080, "30", "3000" },
    { 1920, 1080, "30", "1800" },
    { 1280, 720, "25", "1000" },
    { 960, 540, "25", "800" },
};
// A button id, not an index: 3 means kPresets[2], 1280 by 720 at 25 frames.
const int kDefaultPreset = 3;

QString stateMark(const QString &progress)
{
    if (progress == "OnGoing")
        return QStringLiteral(" 直播中 | ");
    if (progress == "NotStart")
        return QStringLiteral(" 未开始 | ");
    return QString();
}

// An answer is well formed when it is an object holding an "items" array.
bool isWellFormedAnswer(const QByteArray &answer)
{
    // Text that does not parse gives a null document, and a missing member is no array, so an
    // empty body fails here as well.
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    return doc.isObject() && doc.object().value("items").isArray();
}

} // namespace

ZQVideoSettings::ZQVideoSettings(
    ZQActivityHost *host, QString token, QString currentJson, QWidget *parent)
    : ZQBasicDialog(parent)
    , m_host(host)
    , ui(new Ui::ZQVideoSettings)
    , m_quality(new QButtonGroup(this))
    , m_token(token)
    , m_currentJson(currentJson)
    , m_model(new QStandardItemModel(this))
{
    // The pictures live in a static library; make sure they are linked in.
    Q_INIT_RESOURCE(activity);
    ui->setupUi(this);
    m_quality->addButton(ui->radioButtonSH, 1);
    m_quality->addButton(ui->radioButtonSH2, 2);
    m_quality->addButton(ui->radioButtonH, 3);
    m_quality->addButton(ui->radioButtonL, 4);

    readServiceAddress();
    if (gConfig.getConfigStr("VideoOutPutType", "enableUser").isEmpty())
        gConfig.setConfigStr("VideoOutPutType", "enableUser", "false");
    ui->checkBox_enableUser->hide();
    ui->widget_rtmp->hide();
    setFixedHeight(kNarrowHeight);
    // The buttons must be in the group by now, since this looks one up by its id and checks it.
    selectStoredPreset();

    ui->comboBox->setView(new QListView(ui->comboBox));
    requestActivities();
}

ZQVideoSettings::~ZQVideoSettings()
{
    delete ui;
}

QString ZQVideoSettings::profileFolder() const
{
    // The same folder is passed when the key is stored and when it is read back, so both calls
    // must derive it here.
    const QString path = m_host->profileFilePath("service.json");
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

void ZQVideoSettings::readServiceAddress()
{
    QString server, key;
    const QString path = m_host->profileFilePath("service.json");
    if (!path.isEmpty()) {
        kiv_data_t *data = kiv_data_create_from_json_file_safe(path.toUtf8().constData(), "bak");
        if (data) {
            if (kiv_data_t *settings = kiv_data_get_obj(data, "settings")) {
                // fromUtf8 copies the text, so both strings outlive the release of the data they
                // come from.
                server = QString::fromUtf8(kiv_data_get_string(settings, "server"));
                key = QString::fromUtf8(kiv_data_get_string(settings, "key"));
                kiv_data_release(settings);
            }
            kiv_data_release(data);
        }
        // Files written since the key moved to the credential store keep no
        // key of their own.
        if (key.isEmpty())
            key = ZQCredentialStore::readStreamKey(profileFolder());
    }
    m_storedServer = server;
    m_storedKey = key;
    ui->lineEdit_rtmp->setText(server + "/" + key);
}

void ZQVideoSettings::selectStoredPreset()
{
    bool ok = false;
    int id = gConfig.getConfigStr("VideoOutPutType", "videoType").toInt(&ok);
    // A missing value, text that is no number, or an id outside 1 to 4 falls back to 3 and is
    // written back, so the lookup below finds a button.
    if (!ok || id < 1 || id > 4) {
        id = kDefaultPreset;
        gConfig.setConfigStr("VideoOutPutType", "videoType", QString::number(id));
    }
    m_quality->button(id)->setChecked(true);
}

void ZQVideoSettings::requestActivities()
{
    // The dialog is passed twice: as the user pointer that the callback casts back, and last as
    // the owner of the request.
    NetworkHelper::get(platformAddress() + "api/activity?status=enabled&page=1&pageSize=1000",
        &ZQVideoSettings::onActivityListReply, this, m_token, QString(), kRequestTimeoutMs, this);
}

void ZQVideoSettings::onActivityListReply(int code, const QByteArray &body, void *user, QString)
{
    // The request belongs to the dialog, so it is alive here. A failed
    // request must not read as an empty list.
    auto *dialog = static_cast<ZQVideoSettings *>(user);
    if (code == QNetworkReply::AuthenticationRequiredError) {
        dialog->rejectLogin();
        return;
    }
    const int zero = body.indexOf('\0');
    // A failed request goes on as an empty body, which readActivityAnswer reports as not well
    // formed, so the network notice is shown. A good body is cut at its first null byte.
    const QByteArray answer = code == 0 ? (zero >= 0 ? body.left(zero) : body) : QByteArray();
    // The parsing step holds its own copy of the bytes and touches no widget; the step that fills
    // the list is the one that uses the dialog.
    runInBackground(
        dialog, [answer] { return readActivityAnswer(answer); },
        [dialog](const ActivityAnswer &read) { dialog->showActivities(read); });
}

ZQVideoSettings::ActivityAnswer ZQVideoSettings::readActivityAnswer(const QByteArray &answer)
{
    ActivityAnswer read;
    // An empty list alone cannot tell "no activities" from a bad answer, so wellFormed is carried
    // beside it.
    read.items = ResolveJson().getArray(QString::fromUtf8(answer), "items");
    read.wellFormed = isWellFormedAnswer(answer);
    return read;
}

QString ZQVideoSettings::plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

void ZQVideoSettings::rejectLogin()
{
    // Nothing is forgotten: the same activity is offered after the new login.
    m_loginRejected = true;
    // The flag is set first, so whoever regains control after the close can ask loginWasRejected.
    close();
}

void ZQVideoSettings::showNotice(const char *why)
{
    ui->comboBox->insertItem(0, QString::fromUtf8(why));
    ui->comboBox->setEnabled(false);
}

void ZQVideoSettings::flushActivity(const QByteArray &answer)
{
    showActivities(readActivityAnswer(answer));
}

void ZQVideoSettings::showActivities(const ActivityAnswer &answer)
{
    const QStringList &items = answer.items;
    int row = 0;
    if (!items.isEmpty()) {
        ui->comboBox->setEnabled(!ui->checkBox_enableUser->isChecked());
        // Model and list are cleared and filled together so that row i belongs to m_activities[i].
        // Finished activities are left out of both: of three with the second finished, the third
        // becomes row 1.
        m_model->clear();
        m_activities.clear();
        for (const QString &item : items) {
            const QString progress = ResolveJson().getString(item, "progress");
            if (progress == "Finished")
                continue;
            const QString name = ShownText::neutralised(ResolveJson().getString(item, "name"));
            auto *entry = new QStandardItem(stateMark(progress) + name);
            entry->setToolTip(plainToolTip(name));
            m_model->appendRow(entry);
            m_activities << item;
        }
        // The activity is found again by its id, because the remembered text need not hold more
        // than id and name. Without an id or a match, row 0 is chosen.
        const QString currentId = ResolveJson().getString(m_currentJson, "id");
        for (int i = 0; i < m_activities.size(); ++i) {
            if (!currentId.isEmpty() && ResolveJson().getString(m_activities[i], "id") == currentId) {
                row = i;
                break;
            }
        }
        ui->comboBox->setModel(m_model);
    } else if (answer.wellFormed) {
        // Only an answer that really lists nothing forgets the activity.
        showNotice(kNoActivity);
        gConfig.setConfigStr("Activity", "currentJson", QString());
    } else {
        // A failed request keeps what was remembered, and never reads as
        // "no activity".
        showNotice(kPlatformUnreachable);
    }
    ui->comboBox->setCurrentIndex(row);
    // setCurrentIndex signals only when the index changes, so the slot is called by hand to
    // refresh the address when the row number stays the same.
    on_comboBox_currentIndexChanged(ui->comboBox->currentIndex());
}

void ZQVideoSettings::on_comboBox_currentIndexChanged(int index)
{
    // Index -1 means that no row is chosen, and with no activities a notice row is out of range
    // too. A typed address is not overwritten.
    if (index < 0 || index >= m_activities.size() || ui->checkBox_enableUser->isChecked())
        return;
    m_currentIndex = index;
    QString server, key;
    activityTarget(m_activities[index], &server, &key);
    ui->lineEdit_rtmp->setText(server + "/" + key);
}

void ZQVideoSettings::activityTarget(const QString &activity, QString *server, QString *key)
{
    *server = "rtmp://" + ResolveJson().getString(activity, "pushDomain") + "/"
        + ResolveJson().getString(activity, "app");
    *key = ResolveJson().getString(activity, "stream");
}

// The shown address joins server and key with "/", and a stream name may hold
// "/" itself, so the target is taken from where it came from, not re-split.
void ZQVideoSettings::streamTarget(QString *server, QString *key) const
{
    // Three sources in this order: the typed address, the chosen activity, the target read at
    // opening. With no activities, OK therefore writes the stored target back.
    if (ui->checkBox_enableUser->isChecked()) {
        splitRtmpAddress(ui->lineEdit_rtmp->text(), server, key);
    } else if (m_currentIndex < m_activities.size()) {
        activityTarget(m_activities[m_currentIndex], server, key);
    } else {
        *server = m_storedServer;
        *key = m_storedKey;
    }
}

void ZQVideoSettings::on_checkBox_enableUser_clicked(bool checked)
{
    if (checked) {
        ui->comboBox->setEnabled(false);
        ui->widget_rtmp->show();
        setFixedHeight(kWideHeight);
    } else {
        ui->widget_rtmp->hide();
        setFixedHeight(kNarrowHeight);
        // With no activities there is no row to choose from, so the box stays disabled.
        if (!m_activities.isEmpty())
            ui->comboBox->setEnabled(true);
    }
}

void ZQVideoSettings::on_pushButton_flush_clicked()
{
    requestActivities();
}

void ZQVideoSettings::on_pushButton_createActivity_clicked()
{
    QDesktopServices::openUrl(QUrl(manageAddress() + "?create=1"));
}

void ZQVideoSettings::on_pushButton_help_clicked()
{
    QDesktopServices::openUrl(QUrl(supportAddress() + "hc/kb/article/1220272/"));
}

void ZQVideoSettings::on_pushButton_close_clicked()
{
    close();
}

void ZQVideoSettings::on_pushButton_ok_clicked()
{
    // Without activities m_currentJson keeps the text given to the constructor, which is then
    // emitted and remembered again.
    if (m_currentIndex < m_activities.size())
        m_currentJson = m_activities[m_currentIndex];
    emit selectCurrentJson(m_currentJson);
    gConfig.setConfigStr("Activity", "currentIndex", QString::number(ui->comboBox->currentIndex()));
    gConfig.setConfigStr("Activity", "currentJson", rememberedActivity(m_currentJson));
    gConfig.setConfigStr("VideoOutPutType", "enableUser",
        ui->checkBox_enableUser->isChecked() ? "true" : "false");
    setRtmpServes();
    setVideoServes();
    close();
}

QString ZQVideoSettings::rememberedActivity(const QString &activityJson)
{
    // Text that is not a JSON object gives an empty object and so an empty result. An activity
    // with id, name and stream keeps its id and name, and the id is what showActivities compares.
    const QJsonObject activity = QJsonDocument::fromJson(activityJson.toUtf8()).object();
    if (activity.isEmpty())
        return QString();
    QJsonObject kept;
    for (const char *member : { "id", "name" })
        if (activity.contains(member))
            kept.insert(member, activity.value(member));
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

void ZQVideoSettings::splitRtmpAddress(const QString &address, QString *server, QString *key)
{
    // "a/b/c" gives server "a/b" and key "c"; a text ending in a slash gives an empty key.
    const int slash = address.lastIndexOf('/');
    if (slash < 0) {
        *server = address;
        *key = address;
        return;
    }
    *server = address.left(slash);
    *key = address.mid(slash + 1);
}

void ZQVideoSettings::setRtmpServes()
{
    QString server, key;
    streamTarget(&server, &key);
    const QString path = m_host->profileFilePath("service.json");
    if (path.isEmpty())
        return;

    // The key is a secret: it lives in the credential store, and the file
    // keeps an empty key in its place. Without a store the file keeps it, so
    // that the stream still has its key.
    const bool stored = ZQCredentialStore::storeStreamKey(profileFolder(), key);
    if (!stored)
        blog(LOG_WARNING, "Credential store unavailable: the stream key stays in service.json");

    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "key", stored ? "" : key.toUtf8().constData());
    kiv_data_set_string(settings, "server", server.toUtf8().constData());
    kiv_data_t *service = kiv_data_create();
    kiv_data_set_obj(service, "settings", settings);
    kiv_data_set_string(service, "type", "rtmp_custom");
    if (!kiv_data_save_json_safe(service, path.toUtf8().constData(), "tmp", "bak"))
        blog(LOG_WARNING, "Failed to save service");
    else
        StreamCredentials::dropFromBackup(path.toUtf8().constData(), settings);
    // dropFromBackup still takes settings, so both references are given up only after the save and
    // the clean-up.
    kiv_data_release(settings);
    kiv_data_release(service);
    m_host->loadService();
}

void ZQVideoSettings::setVideoServes()
{
    const int id = m_quality->checkedId();
    gConfig.setConfigStr("VideoOutPutType", "videoType", QString::number(id));
    config_t *profile = m_host->profileConfig();
    // The base size is the same for each preset; only the output size follows the choice.
    config_set_uint(profile, "Video", "BaseCX", 1920);
    config_set_uint(profile, "Video", "BaseCY", 1080);
    config_set_string(profile, "Output", "Mode", "Advanced");
    // checkedId gives -1 when no button is checked; output size, rate and bitrate then stay as
    // they are.
    if (id >= 1 && id <= 4) {
        const QualityPreset &preset = kPresets[id - 1];
        saveKIVConfig(preset.width, preset.height, preset.fps, preset.bitrate);
    }
    // The host resets after the profile holds the new values, and the profile is saved to disk
    // after that.
    m_host->resetOutputs();
    m_host->resetVideo();
    config_save_safe(profile, "tmp", nullptr);
    if (config_t *global = m_host->globalConfig())
        config_save_safe(global, "tmp", nullptr);
    m_host->saveProject();
}

void ZQVideoSettings::saveKIVConfig(int width, int height, const QString &fps, const QString &bitrate)
{
    config_t *profile = m_host->profileConfig();
    config_set_uint(profile, "Video", "OutputCX", width);
    config_set_uint(profile, "Video", "OutputCY", height);
    // The preset's rate is one of the common rates.
    config_set_uint(profile, "Video", "FPSType", 0);
    config_set_string(profile, "Video", "FPSCommon", fps.toUtf8().constData());
    config_set_string(profile, "SimpleOutput", "VBitrate", bitrate.toUtf8().constData());

    const QString path = m_host->profileFilePath("streamEncoder.json");
    if (path.isEmpty())
        return;
    const QByteArray file = path.toUtf8();
    kiv_data_t *settings = kiv_data_create_from_json_file_safe(file.constData(), "bak");
    // A file that loads but yields empty text is treated like a missing one.
    if (settings && !*kiv_data_get_json(settings)) {
        kiv_data_release(settings);
        settings = nullptr;
    }
    if (!settings)
        settings = kiv_data_create();
    // Only these four members are overwritten, so other encoder settings in a loaded file survive.
    // The bitrate goes in as a number here: "1000" becomes 1000.
    kiv_data_set_int(settings, "bitrate", bitrate.toLongLong());
    kiv_data_set_int(settings, "keyint_sec", 2);
    kiv_data_set_string(settings, "preset", "ultrafast");
    kiv_data_set_string(settings, "rate_control", "CBR");
    if (!kiv_data_save_json_safe(settings, file.constData(), "tmp", "bak"))
        blog(LOG_WARNING, "Failed to save streamEncoder");
    kiv_data_release(settings);
}
