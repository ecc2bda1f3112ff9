/*
 * Gathers helpers between the engine and the Qt widgets. The largest group runs a function on a
 * worker thread while a local event loop, plain or inside a message box, keeps the interface
 * alive; all its variants meet in RunBlocking, which also keeps insideEventLoop up to date. Others
 * translate key events and texts, restyle or delete widgets, and stream scene holders by name. The
 * stream operators come in pairs that must write and read the same fields in the same order.
 */
#include "qt-wrappers.h"

#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "QuickThread.h"

#include <QLabel>
#include <QDataStream>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>

#include <exception>
#include <memory>
#include <string>

std::atomic<long> insideEventLoop{0};

static bool threadedMessageBoxes = false;

QString Utf8(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}

bool EqualsNoCase(const char *text, const char *other)
{
    return text && QString::fromUtf8(text).compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

kiv_sceneitem_t *CalldataItem(calldata_t *params)
{
    return static_cast<kiv_sceneitem_t *>(calldata_ptr(params, "item"));
}

void SetGrowingText(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setText(text);
    // The width reached so far becomes the minimum: a label laid out at 52 pixels cannot drop
    // below 52 after the next call.
    label->setMinimumWidth(label->width());
}

QThread *CreateQThread(std::function<void()> func)
{
    // The thread is not started here, and the caller owns it.
    return new QuickThread(std::move(func));
}

namespace {

// Remembers what `func` threw on the worker so that the caller's thread can
// report it; a throw must never escape a QThread (it would end the process).
struct WorkerFailure {
    // Written on the worker and read by the caller only after wait(), so no lock is needed.
    bool failed = false;
    std::string what;

    std::function<void()> Guard(std::function<void()> func)
    {
        // The wrapper keeps a pointer to this object, which must therefore outlive the worker's
        // run.
        return [this, func = std::move(func)]() {
            try {
                func();
            } catch (const std::exception &e) {
                failed = true;
                what = e.what();
            } catch (const char *text) {
                failed = true;
                // Throwing a null pointer is legal, but a std::string must not be made from one.
                what = text ? text : "";
            } catch (...) {
                failed = true;
                what = "unknown exception";
            }
        };
    }

    void Report() const
    {
        if (failed)
            blog(LOG_ERROR, "A blocking worker function failed: %s", what.c_str());
    }
};

// Starts the worker, blocks in runLocalLoop until the worker asks the receiver to finish, then
// joins the thread. finishSlot must name a slot that ends that loop, such as "quit" or "accept".
void RunBlocking(std::function<void()> func, QObject *receiver, const char *finishSlot,
                 const std::function<void()> &runLocalLoop)
{
    insideEventLoop++;

    WorkerFailure failure;
    std::function<void()> guarded = failure.Guard(std::move(func));
    // The guarded call swallows every throw, so the finishing request is sent even after a
    // failure; without it the local loop would never end.
    std::unique_ptr<QThread> thread(CreateQThread([&guarded, receiver, finishSlot]() {
        guarded();
        // Queued, so the slot runs on the receiver's thread. If the function finishes before the
        // loop has started, the request waits in the queue and ends the loop once it runs.
        QMetaObject::invokeMethod(receiver, finishSlot, Qt::QueuedConnection);
    }));

    thread->start();
    runLocalLoop();
    // The loop can end while the worker is still leaving its function. Destroying a running
    // QThread would abort the process, and the worker uses locals of this function.
    thread->wait();

    insideEventLoop--;
    failure.Report();
}

} // namespace

void ExecuteFuncSafeBlock(std::function<void()> func)
{
    QEventLoop eventLoop;
    RunBlocking(std::move(func), &eventLoop, "quit", [&eventLoop]() { eventLoop.exec(); });
}

void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title,
                                const QString &text)
{
    QMessageBox dlg;
    dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowCloseButtonHint);
    dlg.setWindowTitle(title);
    dlg.setText(text);
    // With no buttons and no close button, the box waits for the "accept" sent by the worker.
    dlg.setStandardButtons(QMessageBox::StandardButtons());
    RunBlocking(std::move(func), &dlg, "accept", [&dlg]() { dlg.exec(); });
}

void EnableThreadedMessageBoxes(bool enable)
{
    threadedMessageBoxes = enable;
}

void ExecThreadedWithoutBlocking(std::function<void()> func, const QString &title,
                                 const QString &text)
{
    // The flag only chooses between a visible box and a silent wait; both return after the
    // function has finished.
    if (threadedMessageBoxes)
        ExecuteFuncSafeBlockMsgBox(std::move(func), title, text);
    else
        ExecuteFuncSafeBlock(std::move(func));
}

uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers modifiers)
{
    // Flags add up: Shift with Qt's Control gives 0x02 | 0x80 = 0x82.
    uint32_t flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= KIV_INTERACT_SHIFT_KEY;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= KIV_INTERACT_ALT_KEY;
    // The toolkit swaps the two on macOS: Meta is the Control key there.
    if (modifiers.testFlag(Qt::MetaModifier))
        flags |= KIV_INTERACT_CONTROL_KEY;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= KIV_INTERACT_COMMAND_KEY;
    return flags;
}

bool LineEditCanceled(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast is valid only because the type was checked above.
    return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

bool LineEditChanged(QEvent *event)
{
    // Leaving the field counts as finishing the edit, just like the Tab and Enter keys below.
    if (event->type() == QEvent::FocusOut)
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return true;
    default:
        return false;
    }
}

void setThemeID(QWidget *widget, const QString &themeID)
{
    // Skips the costly restyling when the ID is already set.
    if (widget->property("themeID").toString() == themeID)
        return;

    widget->setProperty("themeID", themeID);
    // Re-setting the sheet makes the style pick up the changed property.
    QString qss = widget->styleSheet();
    widget->setStyleSheet("/* */");
    widget->setStyleSheet(qss);
}

void DeleteLayout(QLayout *layout)
{
    if (!layout)
        return;

    // takeAt removes the item from the layout, so the loop ends once the layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *child = item->layout()) {
            // A nested layout is its own item, and the recursive call deletes it; deleting the
            // item here as well would free it twice.
            DeleteLayout(child);
        } else {
            // Null for a spacer, which delete accepts.
            delete item->widget();
            delete item;
        }
    }
    delete layout;
}

QDataStream &operator<<(QDataStream &out, const KIVScene &scene)
{
    kiv_source_t *source = scene ? kiv_scene_get_source(scene) : nullptr;
    // An empty holder still writes an empty name, so the reader always finds one string.
    out << QString::fromUtf8(source ? kiv_source_get_name(source) : "");
    return out;
}

QDataStream &operator>>(QDataStream &in, KIVScene &scene)
{
    QString name;
    in >> name;
    KIVSource source = kiv_get_source_by_name(name.toUtf8().constData());
    scene = KIVScene::FromBorrowed(source ? kiv_scene_from_source(source) : nullptr);
    return in;
}

QDataStream &operator<<(QDataStream &out, const KIVSceneItem &item)
{
    kiv_scene_t *scene = item ? kiv_sceneitem_get_scene(item) : nullptr;
    kiv_source_t *sceneSource = scene ? kiv_scene_get_source(scene) : nullptr;
    kiv_source_t *source = item ? kiv_sceneitem_get_source(item) : nullptr;
    // The scene's name goes first and the reader takes them in that order. Two items of one source
    // in the same scene write identical data, so they cannot be told apart on reading.
    out << QString::fromUtf8(sceneSource ? kiv_source_get_name(sceneSource) : "");
    out << QString::fromUtf8(source ? kiv_source_get_name(source) : "");
    return out;
}

QDataStream &operator>>(QDataStream &in, KIVSceneItem &item)
{
    QString sceneName;
    QString sourceName;
    in >> sceneName >> sourceName;
    // Kept in a holder until the end of the function, while the scene and item found through it
    // are plain pointers.
    KIVSource sceneSource = kiv_get_source_by_name(sceneName.toUtf8().constData());
    kiv_scene_t *scene = sceneSource ? kiv_scene_from_source(sceneSource) : nullptr;
    kiv_sceneitem_t *found =
        scene ? kiv_scene_find_source(scene, sourceName.toUtf8().constData()) : nullptr;
    item = KIVSceneItem::FromBorrowed(found);
    return in;
}

QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<KIVSignal>> &)
{
    // Writing nothing here matches the reader, which consumes nothing and leaves its vector as it
    // was, so the fields that follow stay aligned.
    return out;
}

QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<KIVSignal>> &)
{
    return in;
}

void InstallShortcutFilter(QWidget *widget)
{
    KIVApp *app = App();
    if (!app)
        return;
    KIVEventFilter *filter = app->CreateShortcutFilter();
    filter->setParent(widget);
    widget->installEventFilter(filter);
}
