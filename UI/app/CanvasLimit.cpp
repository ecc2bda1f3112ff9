/*
 * Tests a canvas against the shared limit and words the refusal.
 */
#include "CanvasLimit.h"

#include "KIVApp.h"

bool CanvasLimit::Fits(uint64_t cx, uint64_t cy)
{
    // Sides are tested first, which keeps the product small. 4096 x 2160 is 8847360 pixels, above
    // 8294400, so it fails.
    return cx <= MaxSide && cy <= MaxSide && cx * cy <= uint64_t(MaxPixelsCX) * MaxPixelsCY;
}

QString CanvasLimit::Text()
{
    return LookupQText("Basic.Settings.Video.CanvasTooLarge")
        .arg(MaxSide)
        .arg(MaxPixelsCX)
        .arg(MaxPixelsCY);
}

QString CanvasLimit::RefusalText(uint64_t cx, uint64_t cy)
{
    return LookupQText("Basic.Video.CanvasRefused").arg(cx).arg(cy).arg(Text());
}
