// Studio mode: the preview edits the preview scene while a second display
// shows the program; a panel between them starts transitions, holds the
// quick-transition buttons and the T-bar that drives a transition by hand.
#include "KIVBasic.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "KIVQTDisplay.h"
#include "qt-wrappers.h"
#include "ui_KIVBasic.h"

namespace {

// Margin in device pixels on each side of the program picture, which is why ResizeProgram
// subtracts it twice per axis and adds it once to the offset.
constexpr int PROGRAM_EDGE = 10;
// TBarChanged divides by 1024, so the far end of a drag gives 1023/1024, just short of 1. A drag
// alone therefore can't complete a transition; TBarReleased sends the final 1.0.
constexpr int TBAR_MAX = 1023;
// Letting the T-bar go within this distance of an end finishes or cancels.
constexpr int TBAR_SNAP = 102;

const char *const DASHES = "------------------------------------------------";

bool GlobalBool(const char *name)
{
    // Without an application object the answer is false, the same as for an option that is
    // switched off.
    KIVApp *app = App();
    return app && config_get_bool(app->GlobalConfig(), "BasicWindow", name);
}

KIVSource ChannelTransition()
{
    // This can differ from GetCurrentTransition, because a scene's own transition may occupy
    // channel 0 for a while. Code that steers the running transition must ask the channel.
    return KIVSource(kiv_get_output_source(0));
}

// The scene the program is given: a duplicate when duplication is on, so that
// editing the preview leaves the program alone.
KIVScene ProgramSceneFor(kiv_scene_t *scene, bool duplicate, bool copySources)
{
    // Without duplication the caller's own scene is returned through FromBorrowed, while the
    // duplicate below is a new scene that the returned holder owns. copySources has an effect only
    // on that duplicate.
    if (!duplicate)
        return KIVScene::FromBorrowed(scene);
    kiv_source_t *source = kiv_scene_get_source(scene);
    return KIVScene(kiv_scene_duplicate(scene, kiv_source_get_name(source),
                                        copySources ? KIV_SCENE_DUP_PRIVATE_COPY
                                                    : KIV_SCENE_DUP_PRIVATE_REFS));
}

// A small flat button; the theme gives it its picture, the fallback keeps
// it visible without one.
QPushButton *SmallIconButton(const char *themeID, const QIcon &icon, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setIcon(icon);
    button->setMaximumSize(22, 22);
    button->setFlat(true);
    setThemeID(button, QString::fromLatin1(themeID));
    return button;
}

} // namespace

KIVQTDisplay *KIVBasic::GetProgramDisplay() const
{
    return programDisplay;
}

QSlider *KIVBasic::GetTBar() const
{
    return tBar;
}

void KIVBasic::on_modeSwitch_clicked()
{
    SetPreviewProgramMode(!studioMode);
}

// Switches studio mode on or off and does nothing if the mode is already right. Switching on
// creates the display and the options panel before PlaceProgramWidgets, which puts both into
// layouts. Switching off settles which scene stays on the program, then removes the widgets and
// clears the pointers and flags that referred to them.
void KIVBasic::SetPreviewProgramMode(bool enabled)
{
    if (studioMode == enabled)
        return;

    if (enabled) {
        ui->previewLabel->show();
        {
            // The flag is changed under renderLock, the mutex RenderProgram also takes for the
            // state it shares with the window.
            std::lock_guard<std::mutex> lock(renderLock);
            studioMode = true;
        }
        // Studio mode needs a visible preview, so a preview the user switched off is turned on
        // here. The same test on the way out turns it off again.
        if (!previewEnabled)
            EnablePreviewDisplay(true);

        CreateProgramDisplay();
        CreateProgramOptions();
        // Must come after the panel has been created and studioMode set, since EnableTBar returns
        // early without either.
        EnableTBar();

        KIVScene current = GetCurrentScene();
        if (current) {
            KIVScene shown = ProgramSceneFor(current, sceneDuplicationMode, editPropertiesMode);
            KIVSource transition = ChannelTransition();
            kiv_transition_set(transition, kiv_scene_get_source(shown));

            kiv_source_t *source = kiv_scene_get_source(current);
            // Adds one showing count for the preview scene. shownPreviewScene remembers which
            // scene got it, so that leaving studio mode takes the count back from that same scene
            // even if another one is current by then.
            kiv_source_inc_showing(source);
            shownPreviewScene = KIVWeakSource(kiv_source_get_weak_source(source));
            // Records the original scene and not the duplicate in `shown`, so a later resend can
            // make a fresh copy of what the user edits.
            programScene = KIVWeakSource(kiv_source_get_weak_source(source));
        }

        // The quick-transition records outlive the panel. Leaving studio mode sets their button
        // pointers to null, so the ids are added again for the new panel.
        if (studioMode)
            for (const auto &record : quickTransitions)
                AddQuickTransitionId(record->id);

        PlaceProgramWidgets();
        PublishRenderState();

        FireFrontendEvent(22);
        blog(LOG_INFO, "Switched to Preview/Program mode");
    } else {
        ui->previewLabel->hide();
        {
            std::lock_guard<std::mutex> lock(renderLock);
            studioMode = false;
        }

        // The scene on the program becomes the current one, so leaving keeps the program's scene
        // and not the one being prepared. If that scene is gone, the weak reference yields null
        // and the current scene is used, which may itself be null.
        KIVSource program(kiv_weak_source_get_source(programScene));
        if (program) {
            SetCurrentScene(program.Get(), true);
        } else {
            KIVScene current = GetCurrentScene();
            program = KIVSource::FromBorrowed(current ? kiv_scene_get_source(current) : nullptr);
        }
        TransitionToScene(program, true);

        // Deleting the panel also deletes its child widgets, among them the transition button and
        // the T-bar.
        delete programOptions.data();
        // The callback was registered with this window as its data and must be removed with the
        // same arguments while the display still exists. GetDisplay gives null if the display was
        // never created, and then there is nothing to remove.
        if (programDisplay && programDisplay->GetDisplay())
            kiv_display_remove_draw_callback(programDisplay->GetDisplay(),
                                             KIVBasic::RenderProgram, this);
        // Display and label are children of programWidget. Deleting them first takes them out of
        // their parent, so deleting the parent afterwards doesn't reach them a second time.
        delete programDisplay.data();
        delete programLabel.data();
        delete programWidget.data();

        // Balances the kiv_source_inc_showing made on entry. If the scene has been destroyed
        // meanwhile, there is no count left to give back.
        if (KIVSource shown = KIVSource(kiv_weak_source_get_source(shownPreviewScene)))
            kiv_source_dec_showing(shown);
        shownPreviewScene = nullptr;
        programScene = nullptr;
        pendingSwapScene = nullptr;
        // The buttons went with the panel, so a pointer kept here would dangle.
        for (const auto &record : quickTransitions)
            record->button = nullptr;
        tBarDragging = false;

        if (!previewEnabled)
            EnablePreviewDisplay(false);
        transitions->setEnabled(true);
        PublishRenderState();

        FireFrontendEvent(23);
        blog(LOG_INFO, "Switched to regular Preview mode");
    }
    blog(LOG_INFO, "%s", DASHES);

    ResetUI();
    UpdateTitleBar();
}

void KIVBasic::PlaceProgramWidgets()
{
    programLabel = new QLabel(LookupQText("StudioMode.Program"));
    programLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    programLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    setThemeID(programLabel, QStringLiteral("previewProgramLabels"));

    programWidget = new QWidget();
    programLayout = new QVBoxLayout();
    programLayout->setContentsMargins(0, 0, 0, 0);
    programLayout->setSpacing(0);
    programLayout->addWidget(programLabel);
    programLayout->addWidget(programDisplay);
    programWidget->setLayout(programLayout);

    // The form keeps the preview label beside the preview; in studio mode it
    // names the preview from above, as the program label does the program.
    QLabel *previewLabel = ui->previewLabel;
    // The label is moved only on the first entry. It stays in its new layout when studio mode
    // ends, merely hidden, so later entries find it there and skip this block.
    if (ui->previewTextLayout->indexOf(previewLabel) < 0) {
        ui->previewLayout->removeWidget(previewLabel);
        ui->previewTextLayout->insertWidget(0, previewLabel);
        previewLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        previewLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
    previewLabel->setText(LookupQText("StudioMode.Preview"));

    // The order of insertion sets the order on screen: preview, options panel, program. ResetUI
    // only changes the direction in which they run.
    ui->previewLayout->addWidget(programOptions);
    ui->previewLayout->addWidget(programWidget);
    ui->previewLayout->setAlignment(programOptions, Qt::AlignCenter);
}

void KIVBasic::ResetUI()
{
    const bool portrait = GlobalBool("StudioPortraitLayout");
    ui->previewLayout->setDirection(portrait ? QBoxLayout::TopToBottom
                                             : QBoxLayout::LeftToRight);
    // The layout direction is applied in both modes, the labels only in studio mode. Otherwise the
    // preview label hidden on leaving would come back.
    if (!studioMode)
        return;
    const bool labels = GlobalBool("StudioModeLabels");
    ui->previewLabel->setVisible(labels);
    if (programLabel)
        programLabel->setVisible(labels);
}

void KIVBasic::CreateProgramDisplay()
{
    programDisplay = new KIVQTDisplay();
    programDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(programDisplay.data(), &QWidget::customContextMenuRequested, this,
            &KIVBasic::on_program_customContextMenuRequested);

    // Used for both signals below, since the placement depends on the widget size and on the
    // canvas size. If no video info is available, the previous placement stays.
    auto resize = [this]() {
        struct kiv_video_info ovi;
        if (kiv_get_video_info(&ovi))
            ResizeProgram(ovi.base_width, ovi.base_height);
    };
    connect(programDisplay.data(), &KIVQTDisplay::DisplayResized, this, resize);
    // The draw callback can be attached only once the native display exists, which is later than
    // the widget's construction.
    connect(programDisplay.data(), &KIVQTDisplay::DisplayCreated, this,
            [this, resize](KIVQTDisplay *display) {
                kiv_display_add_draw_callback(display->GetDisplay(), KIVBasic::RenderProgram,
                                              this);
                resize();
            });
    programDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void KIVBasic::CreateProgramOptions()
{
    programOptions = new QWidget();
    auto *layout = new QVBoxLayout();
    layout->setSpacing(4);

    transitionButton = new QPushButton(LookupQText("Transition"));
    QPushButton *optionsButton = SmallIconButton(
        "configIconSmall", QIcon(QStringLiteral(":/res/lmrImages/source_setting.png")), QString());
    auto *transitionRow = new QHBoxLayout();
    transitionRow->setSpacing(2);
    transitionRow->addWidget(transitionButton);
    transitionRow->addWidget(optionsButton);

    QPushButton *addButton = SmallIconButton("addIconSmall", QIcon(), QStringLiteral("+"));
    auto *quickRow = new QHBoxLayout();
    quickRow->setSpacing(2);
    quickRow->addWidget(new QLabel(LookupQText("QuickTransitions")));
    quickRow->addWidget(addButton);

    tBar = new QSlider(Qt::Horizontal);
    tBar->setMinimum(0);
    tBar->setMaximum(TBAR_MAX);
    setThemeID(tBar, QStringLiteral("tBarSlider"));
    // sliderMoved comes from the user dragging the handle and not from setValue, so resetting the
    // bar to 0 elsewhere in this file doesn't start a transition.
    connect(tBar.data(), &QSlider::sliderMoved, this, &KIVBasic::TBarChanged);
    connect(tBar.data(), &QSlider::sliderReleased, this, &KIVBasic::TBarReleased);

    layout->addStretch(0);
    layout->addLayout(transitionRow);
    layout->addLayout(quickRow);
    layout->addWidget(tBar);
    layout->addStretch(0);
    programOptions->setLayout(layout);

    connect(transitionButton.data(), &QPushButton::clicked, this, &KIVBasic::TransitionClicked);
    connect(addButton, &QPushButton::clicked, this, [this]() {
        // exec blocks until the menu closes, so the menu can be deleted right after it.
        QMenu *menu = CreateTransitionMenu(this, nullptr);
        menu->exec(QCursor::pos());
        delete menu;
    });
    connect(optionsButton, &QPushButton::clicked, this, &KIVBasic::ShowStudioOptionsMenu);
}

// Makes a change of the duplication options visible at once by sending the program's scene again,
// this time built with the new settings. Nothing is sent if the scene is gone or the source isn't
// a scene.
void KIVBasic::ResendProgramScene()
{
    KIVSource program(kiv_weak_source_get_source(programScene));
    if (program && kiv_scene_from_source(program))
        TransitionToScene(program, true);
}

void KIVBasic::SendLoadedProgramScene()
{
    // The loaded reference is taken and cleared in either mode, so it is used at most once.
    KIVSource program(kiv_weak_source_get_source(loadedProgramScene));
    loadedProgramScene = nullptr;
    KIVScene preview = GetCurrentScene();
    // Switching on already gave the program the preview scene.
    if (studioMode && program && (!preview || kiv_scene_get_source(preview) != program.Get()))
        TransitionToScene(program, true);
}

void KIVBasic::ShowStudioOptionsMenu()
{
    QMenu menu(this);
    auto addOption = [&menu](const char *text, const char *tip, bool checked, bool enabled) {
        QAction *action = menu.addAction(LookupQText(text));
        action->setToolTip(LookupQText(tip));
        action->setCheckable(true);
        action->setChecked(checked);
        action->setEnabled(enabled);
        return action;
    };
    QAction *duplicate = addOption("QuickTransitions.DuplicateScene",
                                   "QuickTransitions.DuplicateSceneTT", sceneDuplicationMode,
                                   true);
    // Offered only while duplication is on, because ProgramSceneFor ignores this setting without
    // it.
    QAction *copySources = addOption("QuickTransitions.EditProperties",
                                     "QuickTransitions.EditPropertiesTT", editPropertiesMode,
                                     sceneDuplicationMode);
    QAction *swap = addOption("QuickTransitions.SwapScenes", "QuickTransitions.SwapScenesTT",
                              swapScenesMode, true);

    connect(duplicate, &QAction::triggered, this, [this]() {
        sceneDuplicationMode = !sceneDuplicationMode;
        ResendProgramScene();
    });
    connect(copySources, &QAction::triggered, this, [this]() {
        editPropertiesMode = !editPropertiesMode;
        ResendProgramScene();
    });
    // Unlike the two options above, this one has no part in how the program scene is built, so
    // nothing is sent again.
    connect(swap, &QAction::triggered, this, [this]() { swapScenesMode = !swapScenesMode; });
    // QMenu doesn't show the tool tips of its actions by default, so they are shown by hand for
    // the hovered entry.
    connect(&menu, &QMenu::hovered, &menu, [&menu](QAction *) {
        QAction *active = menu.activeAction();
        if (active)
            QToolTip::showText(QCursor::pos(), active->toolTip(), &menu,
                               menu.actionGeometry(active));
    });

    menu.exec(QCursor::pos());
}

// Allows the T-bar only for transitions that can be driven by position. With no transition, a cut
// or a stinger the bar goes back to 0 and is disabled.
void KIVBasic::EnableTBar()
{
    if (!studioMode || !tBar)
        return;
    KIVSource transition = GetCurrentTransition();
    const char *id = transition ? kiv_source_get_id(transition) : nullptr;
    const bool usable = id && strcmp(id, "cut_transition") != 0 &&
                        strcmp(id, "kiv_stinger_transition") != 0;
    if (!usable)
        tBar->setValue(0);
    tBar->setEnabled(usable);
}

// The first movement of a drag starts a manual transition to the preview scene; it and the
// movements after it set the position. Value 512 gives 512/1024 = 0.5, and value 0 is raised to 1,
// giving about 0.001.
void KIVBasic::TBarChanged(int value)
{
    KIVSource transition = ChannelTransition();
    if (!tBarDragging) {
        // What the program showed before the manual transition began; a
        // cancel gives it back.
        if (!tBarManual)
            tBarStartProgram = programScene;
        kiv_transition_set_manual_torque(transition, 8.0f, 0.05f);
        KIVScene preview = GetCurrentScene();
        TransitionToScene(KIVSource::FromBorrowed(preview ? kiv_scene_get_source(preview)
                                                          : nullptr),
                          false, false, 0, false, true);
        // tBarManual lasts until the transition is finished or cancelled, tBarDragging only until
        // the mouse is released. A second drag on a held transition therefore keeps the program
        // scene remembered by the first.
        tBarManual = true;
        tBarDragging = true;
        // A scene's own transition may have taken the channel.
        transition = ChannelTransition();
    }
    // The engine takes time 0 as a cancel; dragged back to the start the
    // transition stays held, the release decides.
    kiv_transition_set_manual_time(transition, float(std::max(value, 1)) / 1024.0f);
}

// Decides what a release means. From 921 up, where 1023 - 921 = 102, the transition finishes; up
// to 102 it is cancelled. Between 103 and 920 neither branch runs, so the transition stays held
// and tBarManual stays set for the next drag.
void KIVBasic::TBarReleased()
{
    const int value = tBar ? tBar->value() : 0;
    KIVSource transition = ChannelTransition();
    auto rest = [this]() {
        if (tBar) {
            // Keeps listeners of the slider's value from taking the reset for a movement.
            QSignalBlocker blocker(tBar);
            tBar->setValue(0);
        }
        tBarManual = false;
        EnableTransitionWidgets(true);
    };

    if (TBAR_MAX - value <= TBAR_SNAP) {
        kiv_transition_set_manual_time(transition, 1.0f);
        rest();
    } else if (value <= TBAR_SNAP) {
        kiv_transition_set_manual_time(transition, 0.0f);
        TransitionFullyStopped();
        // Cancelled: no stop signals come, so the program scene and the swap
        // are put back here.
        programScene = tBarStartProgram;
        pendingSwapScene = nullptr;
        rest();
    }
    tBarDragging = false;
}

// Fits the canvas into the program display, keeping its aspect ratio and centring it. Example: a
// 1280x1024 canvas in an 820x532 display at ratio 1 leaves 800x512. That is wider than the canvas
// (1.5625 against 1.25), so the height decides: scale 0.5, drawn 640x512, at x = 400 - 320 + 10 =
// 90 and y = 256 - 256 + 10 = 10.
void KIVBasic::ResizeProgram(uint32_t baseWidth, uint32_t baseHeight)
{
    // A zero canvas size would lead to a division by zero in the aspect ratio and the scale.
    if (!programDisplay || !baseWidth || !baseHeight)
        return;
    // Qt reports the widget size in logical pixels while the viewport works in device pixels,
    // hence the factor.
    const qreal ratio = programDisplay->devicePixelRatioF();
    const int w = int(std::lround(programDisplay->width() * ratio)) - PROGRAM_EDGE * 2;
    const int h = int(std::lround(programDisplay->height() * ratio)) - PROGRAM_EDGE * 2;

    PreviewPlacement where;
    // If the margins use up the whole display, the default placement is published instead.
    if (w > 0 && h > 0) {
        const double aspect = double(baseWidth) / double(baseHeight);
        int drawnCX, drawnCY;
        if (double(w) / double(h) > aspect) {
            where.scale = float(h) / float(baseHeight);
            drawnCX = int(aspect * h);
            drawnCY = h;
        } else {
            where.scale = float(w) / float(baseWidth);
            drawnCX = w;
            drawnCY = int(w / aspect);
        }
        where.x = w / 2 - drawnCX / 2 + PROGRAM_EDGE;
        where.y = h / 2 - drawnCY / 2 + PROGRAM_EDGE;
    }

    // All the arithmetic is done before locking, so the renderer waits only for the copy.
    std::lock_guard<std::mutex> lock(renderLock);
    programPlacement = where;
}

// Draw callback of the program display; `data` is the window passed at registration. It works on a
// copy of the placement, so renderLock isn't held while drawing.
void KIVBasic::RenderProgram(void *data, uint32_t, uint32_t)
{
    auto *window = static_cast<KIVBasic *>(data);
    struct kiv_video_info ovi;
    if (!kiv_get_video_info(&ovi))
        return;

    PreviewPlacement where;
    {
        std::lock_guard<std::mutex> lock(window->renderLock);
        where = window->programPlacement;
        window->programCX = int(float(ovi.base_width) * where.scale);
        window->programCY = int(float(ovi.base_height) * where.scale);
    }

    gs_viewport_push();
    gs_projection_push();
    // The projection uses canvas units and the viewport does the scaling, so the main texture is
    // drawn at its base size whatever the size of the display.
    gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
    gs_set_viewport(where.x, where.y, int(float(ovi.base_width) * where.scale),
                    int(float(ovi.base_height) * where.scale));
    kiv_render_main_texture_src_color_only();
    gs_load_vertexbuffer(nullptr);
    // Each push above needs its pop, or the changed projection and viewport would leak into later
    // drawing.
    gs_projection_pop();
    gs_viewport_pop();
}
