/* The decoded frames that pictures were converted from. An output whose
 * program is exactly such a picture encodes the decoder's own frame instead
 * of converting the picture back, which is both cheaper and exact. A picture
 * that is painted on, copied or filled again has a new cache key and so no
 * longer matches its frame.
 *
 * A picture may also be handed out before its pixels are converted from its
 * frame: where nothing reads them (the program shown as it is, drawn and
 * encoded from the frame) the conversion never happens. Whatever reads a
 * picture's pixels, and may be handed such a picture, calls fill first. */
#pragma once

#include "kiv-defs.h"

#include <QImage>

struct AVFrame;

class PictureOrigins {
public:
    /* The frame the owner's current picture shows exactly, pixel for pixel;
     * it replaces the owner's earlier one. Only the pixels are kept, so that
     * nothing the decoder said about the frame reaches an encoder. */
    EXPORT static void remember(const void *owner, const QImage &picture, const AVFrame *frame);
    EXPORT static void forget(const void *owner);
    /* A new reference to the frame the picture was made from, or nullptr. */
    EXPORT static AVFrame *find(const QImage &picture);

    /* The picture (opaque 32-bit, the frame's size) is to show the frame, which
     * converts directly (FramePictureConverter), but its pixels are not
     * converted yet. False, and nothing deferred, for any other picture or
     * frame. */
    EXPORT static bool defer(const QImage &picture, const AVFrame *frame);
    /* Makes the picture's pixels readable: a deferred picture is converted
     * once, for every copy of it. Nothing for any other picture. Either way
     * its owner's current picture counts as read. */
    EXPORT static void fill(const QImage &picture);
    /* Whether the owner's pictures were replaced unread for a while, so that
     * converting the next ones can wait until something reads them. */
    EXPORT static bool goUnread(const void *owner);
};
