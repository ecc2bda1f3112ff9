#pragma once

#include <kiv.h>

#include <QMetaType>
#include <QWidget>

#include <utility>
#include <vector>

class ComboBoxIgnoreScroll;
class SpinBoxIgnoreScroll;
class QLabel;
class QStackedWidget;

Q_DECLARE_METATYPE(media_frames_per_second)

// The mode entry of a frame-rate row: simple list, rational or an option.
struct frame_rate_tag {
    enum tag_type { SIMPLE, RATIONAL, USER };
    tag_type type = SIMPLE;
    const char *val = nullptr; // option name, owned by the property list

    frame_rate_tag() = default;
    explicit frame_rate_tag(tag_type type) : type(type) {}
    explicit frame_rate_tag(const char *val) : type(USER), val(val) {}

    static frame_rate_tag simple() { return frame_rate_tag(SIMPLE); }
    static frame_rate_tag rational() { return frame_rate_tag(RATIONAL); }
};
Q_DECLARE_METATYPE(frame_rate_tag)

using frame_rate_range_t = std::pair<media_frames_per_second, media_frames_per_second>;
using frame_rate_ranges_t = std::vector<frame_rate_range_t>;

// One frame-rate row of a properties view: a mode selector, a page per mode
// and labels with the current rate and the selected range.
class KIVFrameRatePropertyWidget : public QWidget {
    Q_OBJECT

public:
    frame_rate_ranges_t fps_ranges;

    ComboBoxIgnoreScroll *modeSelect = nullptr;
    QStackedWidget *modeDisplay = nullptr;

    QWidget *labels = nullptr;
    QLabel *currentFPS = nullptr;
    QLabel *timePerFrame = nullptr;
    QLabel *minLabel = nullptr;
    QLabel *maxLabel = nullptr;

    ComboBoxIgnoreScroll *simpleFPS = nullptr;

    ComboBoxIgnoreScroll *fpsRange = nullptr;
    SpinBoxIgnoreScroll *numEdit = nullptr;
    SpinBoxIgnoreScroll *denEdit = nullptr;

    bool updating = false;

    const char *name = nullptr;
    kiv_data_t *settings = nullptr;

    QLabel *warningLabel = nullptr;

    KIVFrameRatePropertyWidget() = default;

    // Rate arithmetic shared by the row's builder and its storing step.
    static double fps(const media_frames_per_second &rate);
    static double interval(const media_frames_per_second &rate);
    static bool sameRate(const media_frames_per_second &a, const media_frames_per_second &b);
    static bool validRate(const media_frames_per_second &rate);
    static bool withinRange(const media_frames_per_second &rate, const frame_rate_range_t &range);
    // The simple list's entries: matched standard rates, then the range ends,
    // in falling rate order; unnamed entries have an empty name.
    static std::vector<std::pair<QString, media_frames_per_second>>
    simpleCandidates(const frame_rate_ranges_t &ranges);
    // A rate as text with up to 6 significant digits.
    static QString rateText(double value);
};
