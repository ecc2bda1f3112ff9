/* Screen and window capture of the running X11 session ("display_capture",
 * "window_capture"). Their property lists offer the choices of the list
 * settings "display" and "window" (integer values). */
#pragma once

#include "kiv-source.h"

#include <QImage>
#include <QString>

#include <mutex>

namespace sources {

void display_capture_info(kiv_source_info &info);
void window_capture_info(kiv_source_info &info);

/* Labelled colour-bar test pattern, shown while nothing can be captured. */
QImage capture_placeholder(int width, int height, const QString &label);

class FrameGrabber;
/* The grabber's newest picture, or while nothing can be grabbed the
 * placeholder, kept in `placeholder` (guarded by `mutex`) for its size;
 * null before the first grab ends. */
QImage captured_or_placeholder(FrameGrabber &grabber, std::mutex &mutex, QImage &placeholder,
                               const QSize &size, const QString &label);

} // namespace sources
