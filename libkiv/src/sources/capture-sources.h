/* Screen and window capture of the running X11 session ("display_capture",
 * "window_capture"). Both answer the procedure
 *   void list_items(in string property, out string items)
 * with the choices of a list setting ("display" or "window") as a JSON array
 * of {"name": text, "value": integer}. */
#pragma once

#include "kiv-source.h"

#include <QImage>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace sources {

void display_capture_info(kiv_source_info &info);
void window_capture_info(kiv_source_info &info);

struct CaptureChoice {
    std::string name;
    long long value = 0;
};
using CaptureChoices = std::function<std::vector<CaptureChoice>(const std::string &property)>;

/* Registers list_items on the source; choices must outlive the source. */
void add_list_items_proc(kiv_source_t *source, CaptureChoices *choices);

/* Labelled colour-bar test pattern, shown while nothing can be captured. */
QImage capture_placeholder(int width, int height, const QString &label);

} // namespace sources
