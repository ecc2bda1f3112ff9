/*
 * Shows a source, the preview, the program or a grid of scenes in a window or full screen on a
 * monitor. The constructor connects the draw callback and takes the showing count and sleep
 * inhibition that the destructor gives back; draws do nothing until ready is set. Widgets, menus
 * and layout building run on the main thread, while the two render callbacks run on the graphics
 * thread and reach shared data through copies made under sourceLock or multiviewLock. For the
 * multiview, a finished layout is published whole and then only read, and clicks are mapped
 * through the same layout to a scene.
 */
#include "KIVProjector.h"
#include "global-config.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

#include <kiv-frontend-api.h>
#include <kiv-transition.h>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "solid-drawing.h"
#include "platform.h"

namespace {

// Size of a projector opened as a window, and of one that leaves full screen with no remembered
// geometry.
const int WINDOWED_WIDTH = 480;
const int WINDOWED_HEIGHT = 270;

} // namespace

// Fits the picture into the window with its aspect kept and centres it. For 1920x1080 in 1000x1000
// the window is the narrower shape, so the width decides: scale 1000 / 1920, height int(562.5) =
// 562, x = 0 and y = 500 - 281 = 219. Zero picture sizes count as 1, and a zero cy takes the
// second branch, which does not divide by it.
ProjectorFit FitProjectorPicture(uint32_t width, uint32_t height, uint32_t cx, uint32_t cy)
{
    ProjectorFit fit;
    if (!width)
        width = 1;
    if (!height)
        height = 1;
    const double aspect = double(width) / double(height);
    int drawnCX, drawnCY;
    if (cy && double(cx) / double(cy) > aspect) {
        fit.scale = float(cy) / float(height);
        drawnCX = int(aspect * double(cy));
        drawnCY = int(cy);
    } else {
        fit.scale = float(cx) / float(width);
        drawnCX = int(cx);
        drawnCY = int(double(cx) / aspect);
    }
    fit.x = int(cx) / 2 - drawnCX / 2;
    fit.y = int(cy) / 2 - drawnCY / 2;
    return fit;
}

KIVProjector::KIVProjector(QWidget *parent, kiv_source_t *source_, int monitor_,
                           ProjectorType type_)
    : KIVQTDisplay(parent, Qt::Window), type(type_)
{
    owner = KIVBasic::Get();
    if (source_) {
        source = KIVSource::FromBorrowed(source_);
        // The handler receives this as a bare pointer, so the connection must be cut before the
        // object goes; the destructor does that first.
        removedSignal = KIVSignal(kiv_source_get_signal_handler(source_), "remove",
                                  KIVProjector::KIVSourceRemoved, this);
    }

    setWindowIcon(QIcon::fromTheme("kiv", QIcon(":/res/images/kiv.png")));

    if (monitor_ == -1)
        resize(WINDOWED_WIDTH, WINDOWED_HEIGHT);
    else
        SetMonitor(monitor_);

    UpdateProjectorTitle(SourceName());

    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &KIVProjector::EscapeTriggered);

    SetAlwaysOnTop(this, BasicWindowFlag("ProjectorAlwaysOnTop"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    if (KIVApp *app = App()) {
        KIVEventFilter *filter = app->CreateShortcutFilter();
        // Parented to the projector, so the filter is deleted with it.
        filter->setParent(this);
        installEventFilter(filter);
    }

    connect(this, &KIVQTDisplay::DisplayCreated, this, [this]() { OnDisplayCreated(); });
    // Going full screen above already showed the window and made its display.
    if (GetDisplay())
        OnDisplayCreated();

    if (isFullScreen())
        SetHideCursor();

    // Needs the graphics objects and layout made before ready is set, as the callback may already
    // be connected by now.
    if (type == ProjectorType::Multiview)
        MultiviewSetUp();

    if (KIVApp *app = App())
        app->TakeSleepInhibition();

    // Adds the showing count for the initial source; ExchangeSource carries it over to later ones
    // and the destructor gives back the last. KIVRender still returns early here, so it cannot
    // swap the source meanwhile.
    if (source)
        kiv_source_inc_showing(source);

    // Opens the gate for the render callbacks. Set any earlier, a draw could meet a half-built
    // projector.
    ready = true;
    show();
    activateWindow();
}

// The order matters: first the removal signal, then the draw callback, and only then the source,
// the layout and the guides that a draw would use.
KIVProjector::~KIVProjector()
{
    // No removal notice may reach a projector that is going.
    removedSignal.Disconnect();

    // Function and data must be the pair given in OnDisplayCreated, so the same choice by type is
    // repeated here.
    if (drawCallbackAdded)
        kiv_display_remove_draw_callback(GetDisplay(),
                                         type == ProjectorType::Multiview
                                             ? KIVProjector::KIVRenderMultiview
                                             : KIVProjector::KIVRender,
                                         this);
    drawCallbackAdded = false;

    {
        // The draw callback is gone; whatever it left shown is given back.
        std::lock_guard<std::mutex> lock(sourceLock);
        if (source)
            kiv_source_dec_showing(source);
        source = nullptr;
    }

    if (type == ProjectorType::Multiview)
        MultiviewCleanUp();

    if (KIVApp *app = App())
        app->GiveBackSleepInhibition();
}

// Reached from the DisplayCreated signal and directly from the constructor; the flag keeps the
// callback from being added twice.
void KIVProjector::OnDisplayCreated()
{
    if (drawCallbackAdded || !GetDisplay())
        return;
    kiv_display_add_draw_callback(GetDisplay(),
                                  type == ProjectorType::Multiview
                                      ? KIVProjector::KIVRenderMultiview
                                      : KIVProjector::KIVRender,
                                  this);
    drawCallbackAdded = true;
    SetDisplayBackgroundColor(QColor(0, 0, 0, 0));
}

// Copies under the lock because the graphics thread may replace source in ExchangeSource. Callers
// work on the copy with the lock released.
KIVSource KIVProjector::GetSource()
{
    std::lock_guard<std::mutex> lock(sourceLock);
    return source;
}

QString KIVProjector::SourceName()
{
    KIVSource shown = GetSource();
    return shown ? QString::fromUtf8(kiv_source_get_name(shown)) : QString();
}

// An index outside the screen list skips the move but still goes full screen, on the screen the
// window is on. The number is stored first because UpdateProjectorTitle and the menu read it.
void KIVProjector::SetMonitor(int newMonitor)
{
    monitor = newMonitor;
    // A geometry set on a full-screen window ends its full-screen state, so
    // the window is placed on the screen first and then made full screen.
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (newMonitor >= 0 && newMonitor < screens.size()) {
        if (windowState() & Qt::WindowFullScreen)
            showNormal();
        // The handle is null until the native window exists; the geometry set below places the
        // window in that case too.
        if (QWindow *handle = windowHandle())
            handle->setScreen(screens[newMonitor]);
        setGeometry(screens[newMonitor]->geometry());
    }
    showFullScreen();
}

// Multiview keeps the arrow whatever the setting says, since its scenes are picked with the mouse.
void KIVProjector::SetHideCursor()
{
    const bool hide = BasicWindowFlag("HideProjectorCursor") && type != ProjectorType::Multiview;
    setCursor(hide ? Qt::BlankCursor : Qt::ArrowCursor);
}

// Reads monitor, where -1 means a window, so it has to be called after monitor changes. The name
// is used for sources and scenes only.
void KIVProjector::UpdateProjectorTitle(QString name)
{
    const bool window = monitor == -1;
    QString title;
    switch (type) {
    case ProjectorType::Source:
        title = (window ? LookupQText("SourceWindow") : LookupQText("SourceProjector")) + " - " +
                name;
        break;
    case ProjectorType::Scene:
        title = (window ? LookupQText("SceneWindow") : LookupQText("SceneProjector")) + " - " +
                name;
        break;
    case ProjectorType::Preview:
        title = window ? LookupQText("PreviewWindow") : LookupQText("PreviewProjector");
        break;
    case ProjectorType::StudioProgram:
        title = window ? LookupQText("StudioProgramWindow") : LookupQText("StudioProgramProjector");
        break;
    case ProjectorType::Multiview:
        title = window ? LookupQText("MultiviewWindow") : LookupQText("MultiviewProjector");
        break;
    }
    setWindowTitle(title);
}

void KIVProjector::RenameProjector(QString oldName, QString newName)
{
    if (oldName != newName)
        UpdateProjectorTitle(newName);
}

void KIVProjector::OpenFullScreenProjector()
{
    // Remembered only when leaving the windowed state, so going from one monitor to another keeps
    // the earlier window geometry for OpenWindowedProjector.
    if (!isFullScreen())
        windowedGeometry = geometry();

    // Only a menu entry carrying its monitor moves the projector.
    auto *entry = qobject_cast<QAction *>(sender());
    bool isNumber = false;
    // With no monitor property the conversion fails and isNumber stays false. Testing the number
    // alone would take that failure for monitor 0.
    const int target = entry ? entry->property("monitor").toInt(&isNumber) : -1;
    if (!isNumber || target < 0 || target >= QGuiApplication::screens().size())
        return;
    SetMonitor(target);
    SetHideCursor();
    UpdateProjectorTitle(SourceName());
}

void KIVProjector::OpenWindowedProjector()
{
    showFullScreen();
    showNormal();
    setCursor(Qt::ArrowCursor);
    // Null when the projector has been full screen since it was opened.
    if (windowedGeometry.isNull())
        resize(WINDOWED_WIDTH, WINDOWED_HEIGHT);
    else
        setGeometry(windowedGeometry);
    monitor = -1;
    UpdateProjectorTitle(SourceName());
}

// Common end for the Escape key, the menu, closing the window and the removal of the source. It is
// also invoked by its name as a string, so a rename must reach those places, which the compiler
// does not check. With an owner the main window does the deletion, otherwise the projector deletes
// itself from the event loop.
void KIVProjector::EscapeTriggered()
{
    if (owner)
        owner->DeleteProjector(this);
    else
        deleteLater();
}

// Queued, so the signalling thread returns at once and the work runs later in the projector's
// thread. Qt drops a call still queued when the projector is destroyed.
void KIVProjector::KIVSourceRemoved(void *data, calldata_t *)
{
    // Widgets and the projector list belong to the main thread.
    QMetaObject::invokeMethod(static_cast<KIVProjector *>(data), "EscapeTriggered",
                              Qt::QueuedConnection);
}

void KIVProjector::mousePressEvent(QMouseEvent *event)
{
    KIVQTDisplay::mousePressEvent(event);

    if (event->button() == Qt::RightButton) {
        // Not run in a loop of its own: the projector may be deleted (its
        // source removed, the collection cleared) while the menu is open, and
        // the menu then goes with it.
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QMenu *fullScreen = menu->addMenu(LookupQText("Fullscreen"));
        KIVBasic::AddProjectorMenuMonitors(fullScreen, this, SLOT(OpenFullScreenProjector()));
        // Offered only while on a monitor; a windowed projector has -1 here.
        if (monitor >= 0)
            menu->addAction(LookupQText("Windowed"), this, SLOT(OpenWindowedProjector()));
        menu->addAction(LookupQText("Close"), this, SLOT(EscapeTriggered()));
        menu->popup(QCursor::pos());
        return;
    }

    if (event->button() == Qt::LeftButton && type == ProjectorType::Multiview)
        MultiviewClicked(event->pos());
}

// Qt sends an ordinary press before the double click, so a left double click on the multiview has
// already gone through MultiviewClicked once.
void KIVProjector::mouseDoubleClickEvent(QMouseEvent *event)
{
    KIVQTDisplay::mouseDoubleClickEvent(event);
    if (type == ProjectorType::Multiview)
        MultiviewDoubleClicked(event);
}

void KIVProjector::closeEvent(QCloseEvent *event)
{
    EscapeTriggered();
    event->accept();
}

// Called for each frame of a preview projector, so an unchanged source returns early and the
// showing counts move only on a real change. The old source gives back its count before its
// reference is dropped; null leaves nothing marked as shown.
void KIVProjector::ExchangeSource(kiv_source_t *shown)
{
    std::lock_guard<std::mutex> lock(sourceLock);
    if (source.Get() == shown)
        return;
    if (source)
        kiv_source_dec_showing(source);
    source = shown ? KIVSource::FromBorrowed(shown) : KIVSource();
    if (source)
        kiv_source_inc_showing(source);
}

// Graphics thread. Picks what to show, fits it into the cx by cy display and draws it; an empty
// source means the program's main texture at canvas size.
void KIVProjector::KIVRender(void *data, uint32_t cx, uint32_t cy)
{
    auto *projector = static_cast<KIVProjector *>(data);
    if (!projector->ready.load())
        return;

    KIVSource shown;
    if (projector->type == ProjectorType::Preview) {
        // In studio mode the preview projector follows the preview scene;
        // outside it shows the program and marks nothing as shown.
        bool studio = false;
        // The reference is held for the frame, so the scene stays alive until it has been drawn.
        KIVSource scene =
            projector->owner ? projector->owner->ProjectorPreviewScene(&studio) : KIVSource();
        projector->ExchangeSource(studio ? scene.Get() : nullptr);
        shown = studio ? scene : KIVSource();
    } else if (projector->type != ProjectorType::StudioProgram) {
        shown = projector->GetSource();
    }

    uint32_t width, height;
    if (shown) {
        width = kiv_source_get_width(shown);
        height = kiv_source_get_height(shown);
    } else {
        kiv_video_info ovi;
        // Returns before anything is pushed, which keeps the viewport and projection stacks
        // balanced.
        if (!kiv_get_video_info(&ovi))
            return;
        width = ovi.base_width;
        height = ovi.base_height;
    }
    if (!width)
        width = 1;
    if (!height)
        height = 1;

    const ProjectorFit fit = FitProjectorPicture(width, height, cx, cy);

    gs_viewport_push();
    gs_projection_push();
    gs_set_viewport(fit.x, fit.y, int(float(width) * fit.scale), int(float(height) * fit.scale));
    // One unit is one pixel of the source, so it draws at its own size and the viewport does the
    // scaling.
    gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);

    if (shown)
        kiv_source_video_render(shown);
    else
        kiv_render_main_texture_src_color_only();

    gs_projection_pop();
    gs_viewport_pop();
}

// --- multiview ---

namespace {

const uint32_t COLOR_GREY = 0xFFD0D0D0;
const uint32_t COLOR_RED = 0xFFD00000;
const uint32_t COLOR_GREEN = 0xFF00D000;
const uint32_t COLOR_BLACK = 0xFF000000;
const uint32_t COLOR_LABEL = 0xD91F1F1F;

// Border of a box in canvas units: 4 on one side, 8 for both. An inner box starts 4 in and is 8
// smaller each way.
const float THICKNESS = 4.0f;
const float THICKNESS2 = 8.0f;

using WeakSource = std::shared_ptr<kiv_weak_source_t>;

// The weak reference is released by the shared pointer's deleter once the last copy goes. Slots
// hold scenes weakly, so an open multiview does not keep a removed scene alive.
WeakSource MakeWeak(kiv_source_t *source)
{
    return WeakSource(kiv_source_get_weak_source(source), kiv_weak_source_release);
}

// Returns a strong reference for the time of use, or an empty one when the scene is gone, so
// callers have to test the result.
KIVSource Living(const WeakSource &weak)
{
    return weak ? KIVSource(kiv_weak_source_get_source(weak.get())) : KIVSource();
}

// The open multiview projectors, main thread only; draws are skipped while
// all of them are rebuilt.
std::vector<KIVProjector *> &MultiviewProjectors()
{
    static std::vector<KIVProjector *> all;
    return all;
}
std::atomic<bool> multiviewRebuilding{false};

// Values outside 0 to 4 fall back to 0, so drawing and hit testing agree on an unknown setting.
int LayoutKind(int layout)
{
    return layout >= 0 && layout <= 4 ? layout : 0;
}

// A private text source showing " text " at int(sizeParameter / 9.81).
KIVSource CreateLabel(const QString &text, int sizeParameter)
{
    KIVData font = kiv_data_create();
    kiv_data_set_string(font, "face", "Helvetica");
    kiv_data_set_int(font, "flags", 1);
    // For a 1080 high canvas the big labels pass 540 and get size 55, the scene labels pass 360
    // and get 36.
    kiv_data_set_int(font, "size", int(double(sizeParameter) / 9.81));

    KIVData settings = kiv_data_create();
    kiv_data_set_obj(settings, "font", font);
    const QByteArray shown = (" " + text + " ").toUtf8();
    kiv_data_set_string(settings, "text", shown.constData());
    kiv_data_set_bool(settings, "outline", false);

    return KIVSource(
        kiv_source_create_private("text_ft2_source", text.toUtf8().constData(), settings));
}

} // namespace

// What one rebuild works out for drawing and clicks, in canvas units; published as const and
// replaced, not altered. Slot i has its label at index i + 2, after those for preview and program,
// and sceneSlots holds shownScenes entries.
struct KIVProjector::MultiviewLayout {
    std::vector<WeakSource> sceneSlots;
    std::vector<KIVSource> labels;
    int layout = 0;
    bool drawNames = true;
    bool drawSafeAreas = true;
    bool mouseSwitch = true;
    bool transitionOnDoubleClick = false;
    size_t maxSlots = 8;
    size_t shownScenes = 0;
    float canvasW = 0.0f, canvasH = 0.0f, canvasRatio = 1.0f;
    float bigW = 0.0f, bigH = 0.0f, smallW = 0.0f, smallH = 0.0f;
    float bigInnerW = 0.0f, bigInnerH = 0.0f, smallInnerW = 0.0f, smallInnerH = 0.0f;
    // The scales shrink a canvas-sized picture to an inner box. At 1920x1080 a big box is 960x540
    // and its inside 952x532, giving 0.4958 across and 0.4926 down, hence one scale per axis.
    float bigScaleX = 0.0f, bigScaleY = 0.0f, smallScaleX = 0.0f, smallScaleY = 0.0f;
};

// Top left corner of slot i, where a small box is half a big one each way. On a 1920x1080 canvas
// slot 5 lies at (480, 810) in layout 0 and at (1440, 540) in layout 2. Layout 4 has big boxes of
// 640x360, so its slot 7 lies at (320, 540).
QPointF MultiviewSlotPosition(int layout, int i, float bigW, float bigH)
{
    const float sW = bigW * 0.5f;
    const float sH = bigH * 0.5f;
    switch (LayoutKind(layout)) {
    case 1:
        return i < 4 ? QPointF(i * sW, 0) : QPointF((i - 4) * sW, sH);
    case 2:
        return QPointF(bigW + (i % 2 ? sW : 0.0f), (i / 2) * sH);
    case 3:
        return QPointF(i % 2 ? sW : 0.0f, (i / 2) * sH);
    case 4:
        return QPointF((i % 6) * sW, (i / 6) * sH + bigH);
    default:
        return i < 4 ? QPointF(i * sW, bigH) : QPointF((i - 4) * sW, bigH + sH);
    }
}

// The places left free by MultiviewSlotPosition, so both must change together. Layouts 0 and 1 set
// preview and program side by side, 2 and 3 stack them with the program on top, and 4 centres them
// with half a box free at either end. The result is the inner corner, with the border already
// added.
MultiviewBox MultiviewBigBox(int layout, bool program, float bW, float bH, float off)
{
    // Left/right columns and top/bottom rows of the big boxes per layout.
    float column = 0.0f;
    bool bottom = false;
    switch (LayoutKind(layout)) {
    case 1:
        column = program ? bW : 0.0f;
        bottom = true;
        break;
    case 2:
        column = 0.0f;
        bottom = !program;
        break;
    case 3:
        column = bW;
        bottom = !program;
        break;
    case 4:
        column = program ? 1.5f * bW : bW / 2.0f;
        break;
    default:
        column = program ? bW : 0.0f;
        break;
    }
    MultiviewBox box;
    box.x = column + THICKNESS;
    box.y = (bottom ? bH : 0.0f) + THICKNESS;
    box.labelX = column + off;
    box.labelY = (bottom ? 1.85f : 0.85f) * bH;
    return box;
}

// Inverse of MultiviewSlotPosition in widget pixels, allowing for the bars around the picture. For
// ratio 16:9 in 1000x1000 the picture spans y 219 to 781; in layout 0 a click at (300, 600) is in
// column 300 / 250 = 1 of the upper row, slot 1, and at (300, 700) slot 5. Returns -1 outside the
// slot area. The number may belong to an empty slot, which MultiviewSceneAt checks.
int MultiviewSlotAt(int layout, float ratio, int W, int H, int px, int py)
{
    if (W <= 0 || H <= 0)
        return -1;
    int left, right, top, bottom, top3;
    if (float(W) / float(H) > ratio) {
        const int c = int(float(H) * ratio);
        left = W / 2 - c / 2;
        right = W / 2 + c / 2;
        top = 0;
        bottom = H;
        // A third of the way down the picture, where the slots of layout 4 begin under the big
        // boxes.
        top3 = H / 3;
    } else {
        const int c = int(float(W) / ratio);
        left = 0;
        right = W;
        top = H / 2 - c / 2;
        bottom = H / 2 + c / 2;
        top3 = H / 2 - c / 6;
    }
    auto inside = [&](int x0, int x1, int y0, int y1) {
        return px >= x0 && px <= x1 && py >= y0 && py <= y1;
    };
    // In a tiny window a cell can round down to zero pixels; the result is then 0 instead of a
    // division by zero.
    auto divide = [](int a, int b) { return b ? a / b : 0; };

    switch (LayoutKind(layout)) {
    case 1: {
        if (!inside(left, right, top, H / 2))
            return -1;
        const int column = divide(px - left, (right - left) / 4);
        return column + (py > top + (H / 2 - top) / 2 ? 4 : 0);
    }
    case 2: {
        if (!inside(W / 2, right, top, bottom))
            return -1;
        const int row = divide(py - top, (bottom - top) / 4);
        return 2 * row + (px > W / 2 + (right - W / 2) / 2 ? 1 : 0);
    }
    case 3: {
        if (!inside(left, W / 2, top, bottom))
            return -1;
        const int row = divide(py - top, (bottom - top) / 4);
        return 2 * row + (px > left + (W / 2 - left) / 2 ? 1 : 0);
    }
    case 4: {
        if (!inside(left, right, top3, bottom))
            return -1;
        return divide(px - left, (right - left) / 6) +
               6 * divide(py - top3, (bottom - top3) / 4);
    }
    default: {
        if (!inside(left, right, H / 2, bottom))
            return -1;
        const int column = divide(px - left, (right - left) / 4);
        return column + (py > H / 2 + (bottom - H / 2) / 2 ? 4 : 0);
    }
    }
}

// The copy keeps a layout alive for its reader even if UpdateMultiview publishes another in the
// middle of a frame.
std::shared_ptr<const KIVProjector::MultiviewLayout> KIVProjector::GetMultiviewLayout()
{
    std::lock_guard<std::mutex> lock(multiviewLock);
    return multiview;
}

std::vector<KIVSource> KIVProjector::GetMultiviewScenes()
{
    std::vector<KIVSource> scenes;
    if (std::shared_ptr<const MultiviewLayout> l = GetMultiviewLayout())
        for (const WeakSource &weak : l->sceneSlots)
            if (KIVSource scene = Living(weak))
                scenes.push_back(scene);
    return scenes;
}

void KIVProjector::MultiviewSetUp()
{
    // Guide points are fractions of the picture, stretched to canvas size when drawn. A rectangle
    // repeats its first point as the fifth to close the strip.
    static const float outer[] = {0.035f, 0.035f, 0.035f, 0.965f, 0.965f,
                                  0.965f, 0.965f, 0.035f, 0.035f, 0.035f};
    static const float inner[] = {0.05f, 0.05f, 0.05f, 0.95f, 0.95f,
                                  0.95f, 0.95f, 0.05f, 0.05f, 0.05f};
    // On a 16:9 canvas this is a 4:3 area: 0.675 * 1920 = 1296 wide and 0.9 * 1080 = 972 high.
    static const float centre[] = {0.1625f, 0.05f, 0.8375f, 0.05f, 0.8375f,
                                   0.95f,   0.1625f, 0.95f, 0.1625f, 0.05f};
    static const float left[] = {0.0f, 0.5f, 0.1f, 0.5f};
    static const float top[] = {0.5f, 0.0f, 0.5f, 0.1f};
    static const float right[] = {1.0f, 0.5f, 0.9f, 0.5f};

    kiv_enter_graphics();
    guides[0] = SaveLineStrip(outer, 5);
    guides[1] = SaveLineStrip(inner, 5);
    guides[2] = SaveLineStrip(centre, 5);
    guides[3] = SaveLineStrip(left, 2);
    guides[4] = SaveLineStrip(top, 2);
    guides[5] = SaveLineStrip(right, 2);
    kiv_leave_graphics();

    // The layout is built before the projector joins the list that UpdateMultiviewProjectors
    // walks.
    UpdateMultiview();
    MultiviewProjectors().push_back(this);
}

// Called from the destructor once the draw callback is removed, so no frame still uses the guides.
// The layout is swapped out under the lock, but scenes and labels are let go outside it.
void KIVProjector::MultiviewCleanUp()
{
    std::shared_ptr<const MultiviewLayout> old;
    {
        std::lock_guard<std::mutex> lock(multiviewLock);
        old.swap(multiview);
    }
    // Gives back the showing counts taken in UpdateMultiview. A scene already destroyed has none
    // left to return.
    if (old)
        for (const WeakSource &weak : old->sceneSlots)
            if (KIVSource scene = Living(weak))
                kiv_source_dec_showing(scene);

    kiv_enter_graphics();
    for (gs_vertbuffer_t *&guide : guides) {
        gs_vertexbuffer_destroy(guide);
        guide = nullptr;
    }
    kiv_leave_graphics();

    // Without this a later UpdateMultiviewProjectors would call into a deleted projector.
    auto &all = MultiviewProjectors();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Builds a new layout from the canvas size, settings and scene list, then swaps it in. Settings
// are read here only, so a change shows after the next call.
void KIVProjector::UpdateMultiview()
{
    // What the previous layout showed is shown no more.
    std::shared_ptr<const MultiviewLayout> old = GetMultiviewLayout();
    if (old)
        for (const WeakSource &weak : old->sceneSlots)
            if (KIVSource scene = Living(weak))
                kiv_source_dec_showing(scene);

    auto built = std::make_shared<MultiviewLayout>();
    MultiviewLayout &l = *built;

    // Zeroed first: if the call fails, the canvas size stays 0, the ratio becomes 1 and
    // KIVRenderMultiview draws nothing.
    kiv_video_info ovi = {};
    kiv_get_video_info(&ovi);
    l.canvasW = float(ovi.base_width);
    l.canvasH = float(ovi.base_height);
    l.canvasRatio = l.canvasH > 0.0f ? l.canvasW / l.canvasH : 1.0f;

    kiv_frontend_source_list scenes = {};
    kiv_frontend_get_scenes(&scenes);

    // These two must come first, as drawing takes label 0 for the preview, 1 for the program and i
    // + 2 for slot i.
    l.labels.push_back(CreateLabel(LookupQText("StudioMode.Preview"), int(ovi.base_height / 2)));
    l.labels.push_back(CreateLabel(LookupQText("StudioMode.Program"), int(ovi.base_height / 2)));

    KIVApp *app = App();
    config_t *global = app ? app->GlobalConfig() : nullptr;
    // Asks whether a value exists before reading it, so an absent entry gives the caller's
    // fallback rather than whatever the read returns for it.
    auto setting = [global](const char *name, bool otherwise) {
        if (!global || (!config_has_user_value(global, "BasicWindow", name) &&
                        !config_has_default_value(global, "BasicWindow", name)))
            return otherwise;
        return config_get_bool(global, "BasicWindow", name);
    };
    l.layout = global ? int(int8_t(config_get_int(global, "BasicWindow", "MultiviewLayout"))) : 0;
    l.drawNames = setting("MultiviewDrawNames", true);
    l.drawSafeAreas = setting("MultiviewDrawAreas", true);
    l.mouseSwitch = setting("MultiviewMouseSwitch", true);
    l.transitionOnDoubleClick = setting("TransitionOnDoubleClick", false);

    if (l.layout == 4) {
        l.bigW = l.canvasW / 3.0f;
        l.bigH = l.canvasH / 3.0f;
        // Six columns of four rows: small boxes are a sixth of the canvas wide and high, and four
        // rows fill the two thirds below the big boxes.
        l.maxSlots = 24;
    } else {
        l.bigW = l.canvasW * 0.5f;
        l.bigH = l.canvasH * 0.5f;
        l.maxSlots = 8;
    }
    l.smallW = l.bigW * 0.5f;
    l.smallH = l.bigH * 0.5f;
    l.bigInnerW = l.bigW - THICKNESS2;
    l.bigInnerH = l.bigH - THICKNESS2;
    l.smallInnerW = l.smallW - THICKNESS2;
    l.smallInnerH = l.smallH - THICKNESS2;
    if (l.canvasW > 0.0f && l.canvasH > 0.0f) {
        l.bigScaleX = l.bigInnerW / l.canvasW;
        l.bigScaleY = l.bigInnerH / l.canvasH;
        l.smallScaleX = l.smallInnerW / l.canvasW;
        l.smallScaleY = l.smallInnerH / l.canvasH;
    }

    // Hidden scenes use up neither a slot nor a number. The default set in the loop makes a scene
    // without the setting visible.
    for (size_t i = 0; i < scenes.num && l.shownScenes < l.maxSlots; i++) {
        kiv_source_t *scene = scenes.array[i];
        KIVData privateSettings = kiv_source_get_private_settings(scene);
        kiv_data_set_default_bool(privateSettings, "show_in_multiview", true);
        if (!kiv_data_get_bool(privateSettings, "show_in_multiview"))
            continue;
        // Raised before the label is made, so the numbers shown start at 1.
        l.shownScenes++;
        l.sceneSlots.push_back(MakeWeak(scene));
        // Matched by a decrease in the next UpdateMultiview or in MultiviewCleanUp.
        kiv_source_inc_showing(scene);
        l.labels.push_back(CreateLabel(QString::number(l.shownScenes) + " - " +
                                           QString::fromUtf8(kiv_source_get_name(scene)),
                                       int(ovi.base_height / 3)));
    }
    kiv_frontend_source_list_free(&scenes);

    // The previous layout's labels go after the lock is released: a source
    // going away may wait for the graphics thread, which may wait for the lock.
    {
        std::lock_guard<std::mutex> lock(multiviewLock);
        old = std::move(multiview);
        multiview = built;
    }
}

void KIVProjector::UpdateMultiviewProjectors()
{
    // The flag changes while the graphics context is held, so it cannot flip in the middle of a
    // frame: draws that start later see it and return.
    kiv_enter_graphics();
    multiviewRebuilding = true;
    kiv_leave_graphics();

    // A copy, so the loop does not depend on the shared list staying unchanged during the
    // rebuilds.
    const std::vector<KIVProjector *> all = MultiviewProjectors();
    for (KIVProjector *projector : all)
        projector->UpdateMultiview();

    kiv_enter_graphics();
    multiviewRebuilding = false;
    kiv_leave_graphics();
}

// Switching off mouseSwitch disables single and double clicks alike; a double click also needs
// transitionOnDoubleClick. An empty result means the click is to be ignored.
KIVSource KIVProjector::MultiviewSceneAt(const QPoint &pos, bool forClick)
{
    std::shared_ptr<const MultiviewLayout> l = GetMultiviewLayout();
    if (!l || !l->mouseSwitch || (!forClick && !l->transitionOnDoubleClick))
        return KIVSource();
    // The click is in this projector's coordinates: its own size maps it,
    // whichever window is active.
    const int slot =
        MultiviewSlotAt(l->layout, l->canvasRatio, width(), height(), pos.x(), pos.y());
    if (slot < 0 || size_t(slot) >= l->sceneSlots.size() || size_t(slot) >= l->shownScenes)
        return KIVSource();
    return Living(l->sceneSlots[size_t(slot)]);
}

void KIVProjector::MultiviewClicked(const QPoint &pos)
{
    KIVSource scene = MultiviewSceneAt(pos, true);
    if (!scene || !owner)
        return;
    KIVScene current = owner->GetCurrentScene();
    // The scene is current already, so switching to it again is skipped.
    if (current && kiv_scene_get_source(current) == scene.Get())
        return;
    owner->SetCurrentScene(scene.Get(), false);
}

void KIVProjector::MultiviewDoubleClicked(QMouseEvent *event)
{
    // Only in studio mode, where preview and program are separate; this is also why ProgramScene
    // can be asked with true below.
    if (event->button() != Qt::LeftButton || !owner || !owner->IsPreviewProgramMode())
        return;
    KIVSource scene = MultiviewSceneAt(event->pos(), false);
    if (!scene || scene.Get() == ProgramScene(true).Get())
        return;
    // Sending a scene to the program goes through the current transition.
    owner->TransitionToScene(scene, false);
}

// Empty outside studio mode, and also when the program channel shows something that is not a
// scene.
KIVSource KIVProjector::ProgramScene(bool studio)
{
    if (!studio)
        return KIVSource();
    // The program channel holds the transition; the scene it shows (or moves
    // to) is the program scene.
    KIVSource program = kiv_get_output_source(0);
    if (program && kiv_source_get_type(program) == KIV_SOURCE_TYPE_TRANSITION)
        program = kiv_transition_get_active_source(program);
    return program && kiv_scene_from_source(program) ? program : KIVSource();
}

namespace {

// The backing is drawn first and in the label's own pixels, so the scale shrinks both alike; extra
// lengthens the backing below the text.
void DrawLabel(kiv_source_t *label, float x, float y, float scaleX, float scaleY, int extra)
{
    if (!label)
        return;
    gs_matrix_push();
    gs_matrix_translate3f(x, y, 0.0f);
    gs_matrix_scale3f(scaleX, scaleY, 1.0f);
    DrawSolidRect(COLOR_LABEL, 0.0f, 0.0f, float(kiv_source_get_width(label)),
                  float(kiv_source_get_height(label) + uint32_t(extra)));
    kiv_source_video_render(label);
    gs_matrix_pop();
}

// Draws inside the box at (x, y) of cx x cy canvas units, with a viewport
// and projection of its own, a canvas-sized picture scaled into it.
template <typename Draw>
void DrawInBox(const ProjectorFit &fit, float x, float y, float cx, float cy, float scaleX,
               float scaleY, Draw draw)
{
    gs_matrix_push();
    gs_matrix_translate3f(x, y, 0.0f);
    gs_matrix_scale3f(scaleX, scaleY, 1.0f);
    gs_viewport_push();
    gs_projection_push();
    // The viewport is this box in display pixels, and the projection below spans the same box in
    // canvas units, so the matrix pushed above still puts the picture in place. A draw function
    // must pop whatever it pushes.
    gs_set_viewport(int(fit.scale * x + float(fit.x)), int(fit.scale * y + float(fit.y)),
                    int(fit.scale * cx), int(fit.scale * cy));
    gs_ortho(x, x + cx, y, y + cy, -100.0f, 100.0f);
    draw();
    gs_projection_pop();
    gs_viewport_pop();
    gs_matrix_pop();
}

} // namespace

// Graphics thread. Draws the slots, then the two big boxes, in canvas units over a grey ground
// that shows through as borders. The layout copy and the strong references taken here last for the
// frame.
void KIVProjector::KIVRenderMultiview(void *data, uint32_t cx, uint32_t cy)
{
    auto *projector = static_cast<KIVProjector *>(data);
    if (multiviewRebuilding.load() || !projector->ready.load())
        return;
    std::shared_ptr<const MultiviewLayout> shared = projector->GetMultiviewLayout();
    if (!shared || shared->canvasW <= 0.0f || shared->canvasH <= 0.0f)
        return;
    const MultiviewLayout &l = *shared;

    const ProjectorFit fit =
        FitProjectorPicture(uint32_t(int(l.canvasW)), uint32_t(int(l.canvasH)), cx, cy);
    bool studio = false;
    KIVSource preview =
        projector->owner ? projector->owner->ProjectorPreviewScene(&studio) : KIVSource();
    KIVSource program = ProgramScene(studio);
    // About half the scale at which labels are drawn, so width * k is half a label's drawn width.
    // A 400 wide label in a 480 wide slot starts at 240 - 100 = 140, which centres it.
    const float k = l.layout == 4 ? 1.0f / 6.0f : 0.25f;

    gs_viewport_push();
    gs_projection_push();
    gs_set_viewport(fit.x, fit.y, int(float(int(l.canvasW)) * fit.scale),
                    int(float(int(l.canvasH)) * fit.scale));
    gs_ortho(0.0f, l.canvasW, 0.0f, l.canvasH, -100.0f, 100.0f);

    DrawSolidRect(COLOR_GREY, 0.0f, 0.0f, l.canvasW, l.canvasH);

    for (size_t i = 0; i < l.maxSlots; i++) {
        const QPointF box = MultiviewSlotPosition(l.layout, int(i), l.bigW, l.bigH);
        const float boxX = float(box.x()), boxY = float(box.y());
        const float innerX = boxX + THICKNESS, innerY = boxY + THICKNESS;

        // Unused slots are still drawn as empty frames, so the grid keeps its shape with few
        // scenes.
        if (i >= l.shownScenes) {
            DrawSolidRect(COLOR_GREY, boxX, boxY, l.smallW, l.smallH);
            DrawSolidRect(COLOR_BLACK, innerX, innerY, l.smallInnerW, l.smallInnerH);
            continue;
        }

        KIVSource scene = Living(l.sceneSlots[i]);
        uint32_t frame = COLOR_GREY;
        // Program is tested first, so a scene that is both gets the red frame. Outside studio mode
        // program is empty and the current scene is matched through preview, hence red there as
        // well.
        if (scene && scene == program)
            frame = COLOR_RED;
        else if (scene && scene == preview)
            frame = studio ? COLOR_GREEN : COLOR_RED;
        DrawSolidRect(frame, boxX, boxY, l.smallW, l.smallH);
        DrawSolidRect(COLOR_BLACK, innerX, innerY, l.smallInnerW, l.smallInnerH);
        // A scene destroyed since the layout was built leaves its box black.
        if (scene)
            DrawInBox(fit, innerX, innerY, l.smallInnerW, l.smallInnerH, l.smallScaleX,
                      l.smallScaleY, [&]() { kiv_source_video_render(scene); });

        if (l.drawNames && i + 2 < l.labels.size() && l.labels[i + 2]) {
            kiv_source_t *label = l.labels[i + 2];
            const float offset =
                float(int(l.smallW) / 2 - int(float(kiv_source_get_width(label)) * k));
            DrawLabel(label, boxX + offset, boxY + l.smallH * 0.85f, l.bigScaleX, l.bigScaleY,
                      int(boxY * 0.015f));
        }
    }

    // Preview first, then program. Outside studio mode both boxes show the main texture; in studio
    // mode without a preview scene the preview box stays black.
    for (bool isProgram : {false, true}) {
        kiv_source_t *label = l.labels.size() > (isProgram ? 1u : 0u)
                                  ? l.labels[isProgram ? 1 : 0].Get()
                                  : nullptr;
        const float offset =
            label ? float(int(l.bigW) / 2 - int(float(kiv_source_get_width(label)) * k)) : 0.0f;
        const MultiviewBox box = MultiviewBigBox(l.layout, isProgram, l.bigW, l.bigH, offset);

        DrawSolidRect(COLOR_BLACK, box.x, box.y, l.bigInnerW, l.bigInnerH);
        DrawInBox(fit, box.x, box.y, l.bigInnerW, l.bigInnerH, l.bigScaleX, l.bigScaleY, [&]() {
            if (isProgram || !studio)
                kiv_render_main_texture_src_color_only();
            else if (preview)
                kiv_source_video_render(preview);
            if (!isProgram && l.drawSafeAreas) {
                gs_matrix_push();
                // The guides are stored as fractions from 0 to 1, so scaling by the canvas size
                // spreads them over the whole picture.
                gs_matrix_scale3f(float(int(l.canvasW)), float(int(l.canvasH)), 1.0f);
                for (gs_vertbuffer_t *guide : projector->guides)
                    DrawSolidLineStrip(guide, COLOR_GREY);
                gs_matrix_pop();
            }
        });
        if (l.drawNames)
            DrawLabel(label, box.labelX, box.labelY, l.bigScaleX, l.bigScaleY,
                      int(l.bigW * 0.015f));
    }

    // Blackens the free half boxes at either side of the centred big ones. At 1920x1080 they are
    // 312 wide, at x 4 and 1604, and 2 * 172 + 8 = 352 high, the same as a big inner box.
    if (l.layout == 4) {
        const float height = 2.0f * l.smallInnerH + THICKNESS2;
        DrawSolidRect(COLOR_BLACK, THICKNESS, THICKNESS, l.smallInnerW, height);
        DrawSolidRect(COLOR_BLACK, THICKNESS + 2.5f * l.bigW, THICKNESS, l.smallInnerW, height);
    }

    gs_projection_pop();
    gs_viewport_pop();
}
