/* Pictures of sources for the software renderer: a source's own picture at
 * its size, scenes composed from their items. Runs on the graphics thread. */
#pragma once

#include "kiv-scene.h"
#include "kiv-source.h"

#include <QImage>
#include <QTransform>

namespace render {

/* The source's picture at its own size (premultiplied ARGB32), or a null
 * image when it has none (no size, disabled, no video). */
QImage source_picture(kiv_source_t *source);

/* Like source_picture, for a caller that hands the picture on as it is or
 * fills it (PictureOrigins::fill) before reading its pixels: a clip's
 * picture may come before its pixels are converted. */
QImage source_picture_deferred(kiv_source_t *source);

/* Like source_picture_deferred, with the first scene on the way laid on opaque black;
 * opaque tells whether the result is that opaque picture as it is. */
QImage program_source_picture(kiv_source_t *source, bool &opaque);

/* Within one pass (a frame) each scene is composed once, however often it
 * is shown. Passes nest; the outermost counts. */
class FramePass {
public:
    FramePass();
    ~FramePass();
    FramePass(const FramePass &) = delete;
    FramePass &operator=(const FramePass &) = delete;
};

/* Forgets the kept scene canvases (engine shut-down). */
void drop_canvases();

/* Maps the cropped source rectangle (0, 0)-(width - left - right, height -
 * top - bottom) onto the scene, as the item is drawn. */
QTransform item_draw_transform(const kiv_transform_info &info, const kiv_sceneitem_crop &crop,
                               uint32_t width, uint32_t height);

/* Maps the unit square onto the item's box in the scene: its bounds box, or
 * the cropped source at its scale. box_size gets the box's unsigned size. */
QTransform item_box_transform(const kiv_transform_info &info, const kiv_sceneitem_crop &crop,
                              uint32_t width, uint32_t height, double *box_w, double *box_h);

} // namespace render
