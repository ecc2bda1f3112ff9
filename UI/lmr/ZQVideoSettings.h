#pragma once

#include <QStringList>

#include "ZQBasicDialog.h"

class QButtonGroup;
class QStandardItemModel;
class ZQActivityHost;

namespace Ui {
class ZQVideoSettings;
}

// Modal dialog choosing the live activity the stream goes to and one of four
// quality presets. On OK the target goes into the profile's "service.json"
// (its key into the credential store) and the preset into "basic.ini" and
// "streamEncoder.json"; the host then reloads what depends on them.
class ZQVideoSettings : public ZQBasicDialog {
    Q_OBJECT

public:
    ZQVideoSettings(ZQActivityHost *host, QString token, QString currentJson,
        QWidget *parent = nullptr);
    ~ZQVideoSettings() override;

    // Fills the list from one activity answer. A body that is not an object
    // with an "items" array counts as a failed request: the list says that the
    // network or the server failed, and the remembered activity stays.
    void flushActivity(const QByteArray &answer);

    // The platform turned the login token away: the dialog closed itself and
    // the presenter has to log in again.
    bool loginWasRejected() const { return m_loginRejected; }

    // The activity's push target: "rtmp://" + push domain + "/" + app as the
    // server and the stream name, whatever it holds, as the key.
    static void activityTarget(const QString &activity, QString *server, QString *key);
    // A tool tip showing the text as typed, even when it looks like markup.
    static QString plainToolTip(const QString &text);

    void setRtmpServes();
    void setVideoServes();
    void saveKIVConfig(int width, int height, const QString &fps, const QString &bitrate);

    // Server and key of an RTMP address: split at its last "/"; without one
    // both are the whole text.
    static void splitRtmpAddress(const QString &address, QString *server, QString *key);

    // What of an activity the settings file keeps: its id and name only, so
    // that the stream key never lands there. Empty text stays empty.
    static QString rememberedActivity(const QString &activityJson);

signals:
    void selectCurrentJson(QString json);

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_checkBox_enableUser_clicked(bool checked);
    void on_pushButton_flush_clicked();
    void on_pushButton_createActivity_clicked();
    void on_pushButton_help_clicked();

private:
    struct ActivityAnswer {
        QStringList items;
        bool wellFormed = false;
    };
    static ActivityAnswer readActivityAnswer(const QByteArray &answer);
    static void onActivityListReply(int code, const QByteArray &body, void *user, QString tag);
    void showActivities(const ActivityAnswer &answer);
    void rejectLogin();
    void streamTarget(QString *server, QString *key) const;
    void requestActivities();
    void readServiceAddress();
    void selectStoredPreset();
    // A single disabled row instead of activities.
    void showNotice(const char *why);
    QString profileFolder() const;

    ZQActivityHost *m_host;
    Ui::ZQVideoSettings *ui;
    QButtonGroup *m_quality;
    QString m_token;
    QString m_currentJson;
    QStandardItemModel *m_model;
    QStringList m_activities;
    // The target read from "service.json", kept while no activity is chosen.
    QString m_storedServer;
    QString m_storedKey;
    int m_currentIndex = 0;
    bool m_loginRejected = false;
};
