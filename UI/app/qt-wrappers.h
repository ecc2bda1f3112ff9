#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <kiv.h>

#include "kiv-holders.hpp"

class QDataStream;
class QEvent;
class QLabel;
class QLayout;
class QThread;

// Number of blocking executions in progress; code that must not run inside
// one (closing the main window, opening settings) waits while it is not 0.
extern std::atomic<long> insideEventLoop;

// Engine texts may be null; a null text reads as empty.
QString Utf8(const char *text);
// Compares an engine text with an ASCII name, ignoring case; a null text matches nothing.
bool EqualsNoCase(const char *text, const char *other);
// The scene item an engine signal carries in its "item" parameter.
kiv_sceneitem_t *CalldataItem(calldata_t *params);
// Labels that carry changing numbers only grow, so a bar does not jitter.
void SetGrowingText(QLabel *label, const QString &text);

QThread *CreateQThread(std::function<void()> func);

// Runs `func` on a worker thread and returns when it has finished, while the
// caller's event loop keeps running. A failure thrown by `func` is caught on
// the worker and logged from the calling thread.
void ExecuteFuncSafeBlock(std::function<void()> func);
// The same, with an unclosable box showing `title` and `text` meanwhile.
void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title,
                                const QString &text);

void EnableThreadedMessageBoxes(bool enable);
void ExecThreadedWithoutBlocking(std::function<void()> func, const QString &title,
                                 const QString &text);

// Engine interaction modifier flags (see the engine's input records).
enum : uint32_t {
    KIV_INTERACT_SHIFT_KEY = 0x02,
    KIV_INTERACT_CONTROL_KEY = 0x04,
    KIV_INTERACT_ALT_KEY = 0x08,
    KIV_INTERACT_COMMAND_KEY = 0x80,
};

uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers modifiers);

bool LineEditCanceled(QEvent *event);
bool LineEditChanged(QEvent *event);

void setThemeID(QWidget *widget, const QString &themeID);
void DeleteLayout(QLayout *layout);

// Scene and scene-item holders travel in serialised item data (dragged rows)
// by name: a scene as its source's name, an item as its scene's and its
// source's names. Reading names that match nothing leaves the holder empty.
QDataStream &operator<<(QDataStream &out, const KIVScene &scene);
QDataStream &operator>>(QDataStream &in, KIVScene &scene);
QDataStream &operator<<(QDataStream &out, const KIVSceneItem &item);
QDataStream &operator>>(QDataStream &in, KIVSceneItem &item);
// Signal connections are not carried along.
QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<KIVSignal>> &);
QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<KIVSignal>> &);

Q_DECLARE_METATYPE(std::vector<std::shared_ptr<KIVSignal>>)

// Keeps hotkeys working while the widget has the focus; the filter lives as
// long as the widget. Nothing without the application object.
void InstallShortcutFilter(QWidget *widget);
