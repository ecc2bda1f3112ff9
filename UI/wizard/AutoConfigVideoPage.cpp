/*
 * Offers the canvas sizes and frame rate preferences and stores the user's picks in the wizard.
 * The constructor fills both lists from the engine's current video settings and the connected
 * screens, and each entry carries an int as its item data. validatePage reads only that data,
 * never the visible text, and turns it into the wizard's canvas and frame rate fields. nextId then
 * chooses the following page from the run priority.
 */
#include "AutoConfigVideoPage.h"
#include "ui_AutoConfigVideoPage.h"

#include "AutoConfig.h"
#include "AutoConfigRules.h"
#include "KIVApp.h"

#include <QGuiApplication>
#include <QScreen>

#include <kiv.h>

namespace {

// A size packed into one int, as the canvas list keeps it.
int PackSize(int cx, int cy)
{
    // The width takes the high 16 bits and the height the low 16. 1920x1080 becomes 125829120 +
    // 1080 = 125830200, from which validatePage gets 1920 by shifting and 1080 by masking. The
    // height must stay below 65536 and the width below 32768, or the two would not come back
    // intact.
    return (cx << 16) | cy;
}

} // namespace

AutoConfigVideoPage::AutoConfigVideoPage(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::AutoConfigVideoPage)
{
    ui->setupUi(this);
    setTitle(LookupQText("Basic.AutoConfig.VideoPage"));
    setSubTitle(LookupQText("Basic.AutoConfig.VideoPage.SubTitle"));

    kiv_video_info video{};
    kiv_get_video_info(&video);
    FillFrameRates(video);
    FillCanvasSizes(video);
}

AutoConfigVideoPage::~AutoConfigVideoPage() = default;

// The item data is the preference value, so entries can be reordered or reworded without touching
// validatePage. The first entry is the default.
void AutoConfigVideoPage::FillFrameRates(const kiv_video_info &video)
{
    const QString current = autoconfig::FpsText(int(video.fps_num), int(video.fps_den));
    ui->fps->addItem(LookupQText("Basic.AutoConfig.VideoPage.FPS.PreferHighFPS"),
                     int(AutoConfig::HighFrameRate));
    ui->fps->addItem(LookupQText("Basic.AutoConfig.VideoPage.FPS.PreferHighRes"),
                     int(AutoConfig::HighResolution));
    ui->fps->addItem(LookupQText("Basic.AutoConfig.VideoPage.FPS.UseCurrent").arg(current),
                     int(AutoConfig::CurrentRate));
    ui->fps->addItem(QStringLiteral("30"), int(AutoConfig::Fixed30));
    ui->fps->addItem(QStringLiteral("60"), int(AutoConfig::Fixed60));
    ui->fps->setCurrentIndex(0);
}

// Equal sizes are not merged: a 1920x1080 canvas on a screen of that size is listed three times,
// under different texts but with the same packed value.
void AutoConfigVideoPage::FillCanvasSizes(const kiv_video_info &video)
{
    const int baseCX = int(video.base_width), baseCY = int(video.base_height);
    ui->canvasRes->addItem(LookupQText("Basic.AutoConfig.VideoPage.BaseResolution.UseCurrent")
                               .arg(baseCX)
                               .arg(baseCY),
                           PackSize(baseCX, baseCY));
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QSize size = screens[i]->size();
        ui->canvasRes->addItem(LookupQText("Basic.AutoConfig.VideoPage.BaseResolution.Display")
                                   .arg(i + 1)
                                   .arg(size.width())
                                   .arg(size.height()),
                               PackSize(size.width(), size.height()));
    }
    for (const QSize &size : {QSize(1920, 1080), QSize(1280, 720)})
        ui->canvasRes->addItem(QString("%1x%2").arg(size.width()).arg(size.height()),
                               PackSize(size.width(), size.height()));
    ui->canvasRes->setCurrentIndex(0);
}

bool AutoConfigVideoPage::validatePage()
{
    auto *wiz = static_cast<AutoConfig *>(wizard());
    const int packed = ui->canvasRes->currentData().toInt();
    // This undoes PackSize, so both must change together.
    wiz->canvasWidth = packed >> 16;
    wiz->canvasHeight = packed & 0xffff;
    wiz->fpsPreference = ui->fps->currentData().toInt();

    // The settings are read again here, so the current-rate choice uses the rate in force when the
    // user moves on, not the one shown when the page was built.
    kiv_video_info video{};
    kiv_get_video_info(&video);
    switch (wiz->fpsPreference) {
    case AutoConfig::HighFrameRate:
    case AutoConfig::HighResolution:
        // Zeros mean that no rate is fixed; favourFrameRate then tells the two preferences apart.
        wiz->fixedFpsNum = 0;
        wiz->fixedFpsDen = 0;
        wiz->favourFrameRate = wiz->fpsPreference == AutoConfig::HighFrameRate;
        break;
    case AutoConfig::CurrentRate:
        // The rate stays a fraction, so 60000/1001 is kept exactly instead of being rounded to 60.
        wiz->fixedFpsNum = int(video.fps_num);
        wiz->fixedFpsDen = int(video.fps_den);
        wiz->favourFrameRate = false;
        break;
    case AutoConfig::Fixed30:
    case AutoConfig::Fixed60:
        wiz->fixedFpsNum = wiz->fpsPreference == AutoConfig::Fixed30 ? 30 : 60;
        wiz->fixedFpsDen = 1;
        wiz->favourFrameRate = false;
        break;
    default:
        break;
    }
    return true;
}

int AutoConfigVideoPage::nextId() const
{
    auto *wiz = static_cast<AutoConfig *>(wizard());
    // Recording first needs no streaming details, and the test page likewise skips its bandwidth
    // and stream encoder stages in that case.
    return wiz->runPriority == AutoConfig::RecordingFirst ? AutoConfig::TestPageId
                                                          : AutoConfig::StreamPageId;
}
