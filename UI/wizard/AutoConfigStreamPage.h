#pragma once

#include <QWizardPage>

#include <memory>

#include "service-list.h"

class Auth;

namespace Ui {
class AutoConfigStreamPage;
}

// Third page (streaming first only): the service, server and key, the
// bitrate or a bandwidth test, and the regions the test may try.
class AutoConfigStreamPage : public QWizardPage {
    Q_OBJECT

    friend class AutoConfig;

public:
    // Data of the two special entries of the service list.
    enum ServiceEntry { ShowAllEntry = servicelist::kShowAllData, CustomEntry = servicelist::kCustomData };

    explicit AutoConfigStreamPage(QWidget *parent = nullptr);
    ~AutoConfigStreamPage() override;

    bool isComplete() const override;
    int nextId() const override;
    bool validatePage() override;

    void LoadServices(bool showAll);

    std::shared_ptr<Auth> connectedAccount;

public slots:
    void on_show_clicked();
    void on_connectAccount_clicked();
    void on_disconnectAccount_clicked();
    void on_useStreamKey_clicked();
    void ServiceChanged();
    void UpdateKeyLink();
    void UpdateServerList();
    void UpdateCompleted();

private:
    bool CustomChosen() const;
    bool ShowAllChosen() const;
    class AutoConfig *Wizard() const;

    std::unique_ptr<Ui::AutoConfigStreamPage> ui;
    QString rememberedService;
    bool pageComplete = false;
};
