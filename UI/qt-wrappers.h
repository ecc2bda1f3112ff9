#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>

#include <kiv.h>

class QDataStream;
class QEvent;
class QLayout;
class QThread;

// Number of blocking executions in progress; code that must not run inside
// one (closing the main window, opening settings) waits while it is not 0.
extern std::atomic<long> insideEventLoop;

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
