/* Screen and window capture of the running X11 session ("display_capture",
 * "window_capture"). Their property lists offer the choices of the list
 * settings "display" and "window" (integer values). */
#pragma once

#include "kiv-source.h"

#include <QImage>
#include <QString>

namespace sources {

void display_capture_info(kiv_source_info &info);
void window_capture_info(kiv_source_info &info);

/* Labelled colour-bar test pattern, shown while nothing can be captured. */
QImage capture_placeholder(int width, int height, const QString &label);

} // namespace sources
