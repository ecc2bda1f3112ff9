/* The decoded frames that pictures were converted from. An output whose
 * program is exactly such a picture encodes the decoder's own frame instead
 * of converting the picture back, which is both cheaper and exact. A picture
 * that is painted on, copied or filled again has a new cache key and so no
 * longer matches its frame. */
#pragma once

#include <QImage>

struct AVFrame;

class PictureOrigins {
public:
    /* The frame the owner's current picture shows exactly, pixel for pixel;
     * it replaces the owner's earlier one. Only the pixels are kept, so that
     * nothing the decoder said about the frame reaches an encoder. */
    static void remember(const void *owner, const QImage &picture, const AVFrame *frame);
    static void forget(const void *owner);
    /* A new reference to the frame the picture was made from, or nullptr. */
    static AVFrame *find(const QImage &picture);
};
