// The preview-scaling actions and their check marks.
#include "KIVBasic.h"

#include <QAction>
#include <cmath>

#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "ui_KIVBasic.h"

namespace {

// The logarithm of one zoom step (1.125).
constexpr float kZoomStepLog = 0.11778303f;

} // namespace

// Without fixed zoom only the window action is checked. The amounts are compared as exact floats,
// so the output scale here must use the same division as on_actionScaleOutput_triggered.
void KIVBasic::UpdatePreviewScalingMenu()
{
    const bool fixedScaling = ui->preview->fixedZoom;
    const float scalingAmount = ui->preview->zoomFactor;
    kiv_video_info ovi{};
    // A base width of 0 counts as no video, which keeps the division below from being evaluated.
    const bool haveVideo = kiv_get_video_info(&ovi) && ovi.base_width;

    ui->actionScaleWindow->setChecked(!fixedScaling);
    ui->actionScaleCanvas->setChecked(fixedScaling && scalingAmount == 1.0f);
    ui->actionScaleOutput->setChecked(
        fixedScaling && haveVideo &&
        scalingAmount == float(ovi.output_width) / float(ovi.base_width));
}

void KIVBasic::on_scalingMenu_aboutToShow()
{
    kiv_video_info ovi{};
    kiv_get_video_info(&ovi);

    ui->actionScaleCanvas->setText(LookupQText("Basic.MainMenu.Edit.Scale.Canvas")
                                       .arg(ovi.base_width)
                                       .arg(ovi.base_height));
    ui->actionScaleOutput->setText(LookupQText("Basic.MainMenu.Edit.Scale.Output")
                                       .arg(ovi.output_width)
                                       .arg(ovi.output_height));
    ui->actionScaleOutput->setVisible(ovi.output_width != ovi.base_width ||
                                      ovi.output_height != ovi.base_height);

    UpdatePreviewScalingMenu();
}

void KIVBasic::on_actionScaleWindow_triggered()
{
    ui->preview->fixedZoom = false;
    ui->preview->ResetScrollingOffset();
    emit ui->preview->DisplayResized();
}

void KIVBasic::on_actionScaleCanvas_triggered()
{
    ui->preview->fixedZoom = true;
    // Level 0 means no zoom steps: 1.125 to the power 0 is 1.0, the amount the canvas check mark
    // looks for.
    ui->preview->SetScalingLevel(0);
    emit ui->preview->DisplayResized();
}

void KIVBasic::on_actionScaleOutput_triggered()
{
    kiv_video_info ovi{};
    if (!kiv_get_video_info(&ovi) || !ovi.base_width)
        return;
    const float scale = float(ovi.output_width) / float(ovi.base_width);
    ui->preview->fixedZoom = true;
    // Nearest whole zoom step to the scale. For 1920 to 1280 the scale is 0.667, its logarithm
    // -0.405, and -0.405 / 0.1178 = -3.44 rounds to -3.
    const int32_t level = int32_t(std::lround(std::log(scale) / kZoomStepLog));
    ui->preview->SetScalingLevel(level);
    // Three steps down would be about 0.702, not 0.667, so the exact scale is set after the level.
    ui->preview->SetScalingAmount(scale);
    emit ui->preview->DisplayResized();
}
