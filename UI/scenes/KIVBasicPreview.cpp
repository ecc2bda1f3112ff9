#include "KIVBasicPreview.h"

#include <QApplication>
#include <cmath>

namespace {
// One zoom step multiplies the scale by this factor.
constexpr float ZOOM_STEP = 1.125f;
} // namespace

KIVBasicPreview::KIVBasicPreview(QWidget *parent, Qt::WindowFlags flags)
    : KIVQTDisplay(parent, flags)
{
    setAttribute(Qt::WA_MouseTracking);
}

KIVBasicPreview::~KIVBasicPreview() = default;

KIVBasicPreview *KIVBasicPreview::Get()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QLatin1String("KIVBasic"))
            continue;
        if (auto *preview = widget->findChild<KIVBasicPreview *>(QStringLiteral("preview")))
            return preview;
    }
    return nullptr;
}

void KIVBasicPreview::SetScalingLevel(int32_t level)
{
    zoomLevel = level;
    SetScalingAmount(std::pow(ZOOM_STEP, float(level)));
}

void KIVBasicPreview::SetScalingAmount(float amount)
{
    zoomFactor = amount;
}

void KIVBasicPreview::ResetScrollingOffset()
{
    panOffset = QPointF();
}

void KIVBasicPreview::SetHoverItem(kiv_sceneitem_t *item)
{
    std::lock_guard<std::mutex> lock(listLock);
    hoverList.clear();
    if (item)
        hoverList.push_back(item);
}

void KIVBasicPreview::DrawOverflow() {}

void KIVBasicPreview::DrawSceneEditing() {}
