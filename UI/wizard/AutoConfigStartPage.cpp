/*
 * Puts up the wizard's first page and writes a click straight into the wizard's runPriority,
 * keeping no choice of its own. The next page is the video page whichever priority is set.
 */
#include "AutoConfigStartPage.h"
#include "ui_AutoConfigStartPage.h"

#include "AutoConfig.h"
#include "KIVApp.h"

AutoConfigStartPage::AutoConfigStartPage(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::AutoConfigStartPage)
{
    ui->setupUi(this);
    setTitle(LookupQText("Basic.AutoConfig.StartPage"));
    setSubTitle(LookupQText("Basic.AutoConfig.StartPage.SubTitle"));
}

AutoConfigStartPage::~AutoConfigStartPage() = default;

int AutoConfigStartPage::nextId() const
{
    return AutoConfig::VideoPageId;
}

void AutoConfigStartPage::on_prioritizeStreaming_clicked()
{
    // The cast relies on this page living in an AutoConfig wizard.
    static_cast<AutoConfig *>(wizard())->runPriority = AutoConfig::StreamingFirst;
}

void AutoConfigStartPage::on_prioritizeRecording_clicked()
{
    static_cast<AutoConfig *>(wizard())->runPriority = AutoConfig::RecordingFirst;
}
