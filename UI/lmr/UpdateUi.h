#pragma once

#include "ZQBasicDialog.h"

class QTextDocument;

namespace Ui {
class UpdateUi;
}

// The update notice. init() fetches the update meta file; when it offers a
// version newer than the application's own, the window is filled and run
// modally, and "立即更新" opens the update address in the browser. The
// description is shown formatted when it is rich text, but loads nothing, and
// only its http and https links stay links.
class UpdateUi : public ZQBasicDialog {
    Q_OBJECT

public:
    explicit UpdateUi(QWidget *parent = nullptr);
    ~UpdateUi() override;

    void init();
    void initInfo(QString version, QString description, QString updateUrl);

    // The application's own version, which the meta file is compared with.
    static const char *ownVersion();
    // Whether major.minor.patch is newer than the own version; a version with
    // a negative (missing) part is never newer.
    static bool isNewerVersion(int major, int minor, int patch);
    // Only an http or https address with a host is opened.
    static bool isSafeUpdateUrl(const QString &address);
    // Links to any other address become plain text.
    static void keepOnlyWebLinks(QTextDocument *document);

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_startUpdate_clicked();
    void on_pushButton_nextTime_clicked();

private:
    struct Meta {
        int major = -1;
        int minor = -1;
        int patch = -1;
        QString description;
        QString updateUrl;
    };
    static Meta readMeta(const QByteArray &body);
    static void onUpdateMetaReply(int code, const QByteArray &body, void *user, QString tag);
    void showMeta(const Meta &meta);

    Ui::UpdateUi *ui;
    QString m_updateUrl;
};
