// Construction and shut-down of the main window.
#include "KIVBasic.h"
#include "KIVBasicAdvAudio.h"
#include "KIVProjector.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "KIVBasicStatusBar.h"
#include "KIVEventFilter.h"
#include "KIVStudioAPI.h"
#include "SceneTree.h"
#include "SourceTree.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "ZQResolveJson.h"
#include "ZQStatusBar.h"
#include "ZQVideoSettings.h"
#include "config-paths.h"
#include "kiv-version.h"
#include "platform.h"
#include "qt-wrappers.h"
#include "ui_KIVBasic.h"

namespace {

// Adjacent literals join into one style sheet, so each piece must end where the next can follow;
// SetupSettingsMenu applies it to the settings menu only.
const char *const SETTINGS_MENU_STYLE =
    "QMenu{background-color: rgb(255, 255, 255);border: 1px solid rgb(245, 245, 245);}\n"
    "QMenu::item{font-size: 14px;color: #555555;background-color: rgb(255, 255, 255);"
    "padding: 9px 6px;margin: 2px;}\n"
    "QMenu::item:selected{background-color: rgb(232, 240, 246);}\n"
    "QMenu::item:pressed{background-color: rgb(232, 240, 246);border: 1px solid rgb(60, 60, 61);}";

// The comment views' vertical scroll bar; also used by the source list.
const char *const COMMENT_SCROLLBAR_STYLE =
    "QScrollBar:vertical{width: 6px;background: rgba(255, 255, 255, 90%);border-radius: 3px;"
    "margin: 0px;}\n"
    "QScrollBar::handle:vertical{background: rgb(171, 187, 203);border-radius: 3px;"
    "min-height: 50px;}\n"
    "QScrollBar::handle:vertical:hover{background: rgba(171, 187, 203, 90%);}\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px;}\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: transparent;}";

} // namespace

// The order matters: setupUi comes before any use of ui, hidden controls get their values before
// their signals are connected, and the menu bar is dismantled last because its menus must first be
// moved out.
KIVBasic::KIVBasic(QWidget *parent) : KIVMainWindow(parent), ui(new Ui::KIVBasic)
{
    // Started before everything else, so that the read overlaps as much of the construction as
    // possible.
    StartCollectionPrefetch();
    qRegisterMetaType<SignalContainer<KIVScene>>("SignalContainer<KIVScene>");

    // A native window has a QWindow handle, which the screenChanged connection further down needs.
    setAttribute(Qt::WA_NativeWindow);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);

    api = InitializeAPIInterface(this);

    // This also wires on_ slots to the form's widgets by object name. Controls created after it
    // are not covered, which is why transitionDuration is connected by hand below.
    ui->setupUi(this);

    maximized = false;
    ui->menubar->setVisible(false);
    ui->settingsButton->setVisible(false);
    ui->statusbar->setVisible(false);
    LoadSourceIcons();

    // The scene list, transition list and duration box sit in no layout: they are hidden children
    // that hold state for other methods, and Qt deletes them with the window.
    sceneList = new SceneTree(this);
    sceneList->hide();
    transitions = new QComboBox(this);
    transitions->hide();
    transitionDuration = new QSpinBox(this);
    // The range has to precede the value: a spin box starts with 0 to 99, so setValue(300) would
    // otherwise be cut to 99.
    transitionDuration->setRange(50, 20000);
    transitionDuration->setSingleStep(50);
    transitionDuration->setSuffix(QStringLiteral("ms"));
    transitionDuration->setValue(300);
    transitionDuration->hide();
    // Connected after the initial value is set, so the 300 above does not run the slot during
    // construction.
    connect(transitionDuration, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KIVBasic::on_transitionDuration_valueChanged);

    sceneMenu = new QMenu(this);
    sceneMenu->setFixedWidth(120);
    SetupSettingsMenu();
    CreateMixerDialog();

    currentActivityJson = gConfig.getConfigStr("Activity", "currentJson");
    // Earlier versions kept the whole activity there, its stream key included.
    const QString remembered = ZQVideoSettings::rememberedActivity(currentActivityJson);
    // Written back only when rememberedActivity changed the text; an entry already in the reduced
    // form causes no write.
    if (remembered != currentActivityJson) {
        currentActivityJson = remembered;
        gConfig.setConfigStr("Activity", "currentJson", remembered);
    }
    InitComments();

    ui->textEdit_msg->verticalScrollBar()->setStyleSheet(COMMENT_SCROLLBAR_STYLE);
    ui->textEdit->verticalScrollBar()->setStyleSheet(COMMENT_SCROLLBAR_STYLE);
    ui->textEdit->setFocusPolicy(Qt::StrongFocus);
    // The message view takes no keyboard focus, so clicking it does not pull the focus away from
    // the window or the chat box.
    ui->textEdit_msg->setFocusPolicy(Qt::NoFocus);
    // The window itself holds the focus at start, so its hotkeys work before anything is clicked.
    setFocus(Qt::OtherFocusReason);
    // The placeholder tells the user to type a chat message and press Enter to send it.
    ui->textEdit->setPlaceholderText(tr("输入聊天内容， 按 \"回车键\"  发送"));
    ui->pushButton_enterLive->hide();

    // Queued and by-name calls look up argument types under these names; without the registration
    // Qt refuses such a call at run time.
    qRegisterMetaType<KIVScene>("KIVScene");
    qRegisterMetaType<KIVSceneItem>("KIVSceneItem");
    qRegisterMetaType<KIVSource>("KIVSource");
    qRegisterMetaType<SavedProjectorInfo *>("SavedProjectorInfo *");
    // Stream operators let a QVariant holding these types pass through QDataStream, as item views
    // do with row data during drag and drop.
    qRegisterMetaTypeStreamOperators<KIVScene>("KIVScene");
    qRegisterMetaTypeStreamOperators<KIVSceneItem>("KIVSceneItem");
    qRegisterMetaTypeStreamOperators<std::vector<std::shared_ptr<KIVSignal>>>(
        "std::vector<std::shared_ptr<KIVSignal>>");

    sceneList->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->sources->setAttribute(Qt::WA_MacShowFocusRect, false);
    if (KIVApp *app = App())
        sceneList->SetGridMode(config_get_bool(app->GlobalConfig(), "BasicWindow", "gridMode"));
    connect(sceneList, &QListWidget::currentItemChanged, this, &KIVBasic::OnCurrentSceneRowChanged);
    InitSceneListOperations();
    InitWindowActions();

    // Asks the engine for the canvas size on every call, so a changed resolution is picked up.
    // While no video is set up the query fails and the preview keeps its placement.
    auto displayResize = [this]() {
        struct kiv_video_info ovi;
        if (kiv_get_video_info(&ovi))
            ResizePreview(ovi.base_width, ovi.base_height);
    };
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, displayResize);
    connect(ui->preview, &KIVQTDisplay::DisplayResized, this, displayResize);

    if (KIVApp *app = App()) {
        installEventFilter(app->CreateShortcutFilter());
        // The chat box would otherwise take Alt+R and the like as text.
        KIVEventFilter *chatHotkeys = app->CreateTextFieldHotkeyFilter();
        // The chat box becomes the filter's parent and deletes it along with itself.
        chatHotkeys->setParent(ui->textEdit);
        ui->textEdit->installEventFilter(chatHotkeys);
    }

    blog(LOG_INFO, "KIV %s", KIVApp::GetVersionString().c_str());
    blog(LOG_INFO, "---------------------------------");

    UpdateTitleBar();

    // The sampling state must exist before the timer can fire, since the status bar's usage update
    // runs every 3 seconds from then on; the destructor takes them down in the opposite order.
    cpuUsageInfo = os_cpu_usage_info_start();
    cpuUsageTimer = new QTimer(this);
    connect(cpuUsageTimer.data(), &QTimer::timeout, ui->widget_statusbar,
            &ZQStatusBar::UpdateCPUUsage);
    cpuUsageTimer->start(3000);

    // Only wired here: the constructor sets no interval and does not start it.
    diskFullTimer = new QTimer(this);
    connect(diskFullTimer.data(), &QTimer::timeout, this, &KIVBasic::CheckDiskSpaceRemaining);

    ui->actionRemoveSource->setShortcuts({Qt::Key_Backspace});
    ui->actionRemoveScene->setShortcuts({Qt::Key_Backspace});
    // The roles let Qt move these two actions to their usual places in the macOS application menu.
    ui->action_Settings->setMenuRole(QAction::PreferencesRole);
    ui->actionE_xit->setMenuRole(QAction::QuitRole);

    const std::pair<Qt::Key, void (KIVBasic::*)()> nudges[] = {{Qt::Key_Up, &KIVBasic::NudgeUp},
        {Qt::Key_Down, &KIVBasic::NudgeDown}, {Qt::Key_Left, &KIVBasic::NudgeLeft},
        {Qt::Key_Right, &KIVBasic::NudgeRight}};
    for (const auto &[key, slot] : nudges) {
        auto *nudge = new QAction(ui->preview);
        nudge->setShortcut(QKeySequence(key));
        // The shortcut fires only while the preview itself has the focus, so arrow keys keep their
        // normal meaning in the chat box and the lists.
        nudge->setShortcutContext(Qt::WidgetShortcut);
        ui->preview->addAction(nudge);
        connect(nudge, &QAction::triggered, this, slot);
    }
    // Shift with an arrow key nudges by ten canvas units.
    const std::pair<Qt::Key, MoveDir> bigNudges[] = {{Qt::Key_Up, MoveDir::Up},
        {Qt::Key_Down, MoveDir::Down}, {Qt::Key_Left, MoveDir::Left},
        {Qt::Key_Right, MoveDir::Right}};
    for (const auto &[key, direction] : bigNudges) {
        auto *nudge = new QAction(ui->preview);
        nudge->setShortcut(QKeySequence(Qt::SHIFT | key));
        nudge->setShortcutContext(Qt::WidgetShortcut);
        ui->preview->addAction(nudge);
        // The direction is copied into a new name because C++17 does not let a lambda capture a
        // structured binding directly. Shift+Left, for example, ends in Nudge(10, MoveDir::Left).
        connect(nudge, &QAction::triggered, this, [this, dir = direction]() { Nudge(10, dir); });
    }

    RestoreGeometry();

    setThemeID(ui->previewLabel, QStringLiteral("previewProgramLabels"));
    ui->previewLabel->hide();

    ui->widget_statusbar->setMainWindow(this);

    // The menus stay alive as hidden children: other code fills and reads them.
    QMenuBar *bar = menuBar();
    bar->hide();
    // Only direct children are moved; submenus follow their parent menu. Passing the window flags
    // keeps each menu a pop-up, where a plain setParent would turn it into an embedded widget.
    for (QMenu *menu : bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        menu->setParent(this, menu->windowFlags());
    // Qt disposes of the old bar here, and any menu still parented to it would go too. Pointers to
    // the bar must not be used afterwards.
    setMenuBar(nullptr);
}

void KIVBasic::SetupSettingsMenu()
{
    settingsMenu = new QMenu(this);
    settingsMenu->setFixedWidth(140);

    auto *basicSettings = new QAction(tr("基础设置"), this);
    auto *logout = new QAction(tr("退出"), this);
    // The label reads as "exit", but the action logs out as well: it switches automatic login off,
    // erases the stored secrets and then closes the window.
    connect(logout, &QAction::triggered, this, [this]() {
        gConfig.setConfigStr("Login", "autoLogin", "false");
        // Logging out forgets the account's secrets, not only the automatic login.
        ZQCredentialStore::erase(ZQCredentialStore::Password);
        ZQCredentialStore::erase(ZQCredentialStore::Token);
        // Closing comes last, so the logout stands even if the close event is refused.
        close();
    });
    connect(basicSettings, &QAction::triggered, this, &KIVBasic::OpenBasicSettings);
    settingsMenu->addAction(basicSettings);
    settingsMenu->addAction(logout);
    settingsMenu->setStyleSheet(SETTINGS_MENU_STYLE);
}

// Restores the position saved as Base64 text of Qt's geometry data. With no application object or
// no stored value the window keeps the size and place it has.
void KIVBasic::RestoreGeometry()
{
    KIVApp *app = App();
    if (!app)
        return;
    const char *geometry = config_get_string(app->GlobalConfig(), "BasicWindow", "geometry");
    if (!geometry || !*geometry)
        return;

    restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
    // The normal geometry is tested, not the current one, so a maximized window is judged by where
    // it would return to. If that place is not valid, say after a screen was detached, the window
    // is centred at its present size: 1000x600 on a 1920x1080 desktop starting at 0,0 lands at
    // 460,240.
    if (!WindowPositionValid(normalGeometry())) {
        QRect rect = QApplication::desktop()->geometry();
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), rect));
    }
}

// Null before the application object exists, and also while its main window is missing or of
// another class, so callers must check the result.
KIVBasic *KIVBasic::Get()
{
    KIVApp *app = App();
    return app ? qobject_cast<KIVBasic *>(app->GetMainWindow()) : nullptr;
}

config_t *KIVBasic::Config() const
{
    return basicConfig;
}

void KIVBasic::UpdateTitleBar()
{
    // The product name's key carries its trailing blank, which no locale file
    // can hold (keys are trimmed), so the key itself is the text.
    static const char *const productNameKey = "Lumora ";
    setWindowTitle(LookupQText(productNameKey) + QString::fromStdString(KIVApp::GetVersionString()));
}

void KIVBasic::on_actionLockPreview_triggered()
{
    ui->preview->editLocked = !ui->preview->editLocked;
    // The check mark is set from the flag rather than toggled separately, so the two cannot drift
    // apart.
    ui->actionLockPreview->setChecked(ui->preview->editLocked);
    SaveProject();
}

// Members and child widgets are destroyed only after this body ends. Whatever can call back into
// the window, or needs the engine to be released, is therefore taken down here first, while every
// member is still usable.
KIVBasic::~KIVBasic()
{
    destroying = true;
    // The listing runs on a worker, which must have finished before the window goes.
    WaitForSceneListing();
    if (api)
        api->MainWindowGone();
    // This pointer and the ones deleted below are QPointers: they turn null if Qt has already
    // deleted the object, and deleting null does nothing.
    delete multiviewProjectorMenu;
    DeleteAllProjectors();
    // Its "destroyed" reaches a slot of this window: it goes while the window is whole.
    delete advAudioWindow.data();
    // The tray's menus have no parent.
    delete trayMenu.data();
    delete previewProjector.data();
    delete studioProgramProjector.data();
    // The timer goes before the data its timeout reads.
    delete cpuUsageTimer;
    os_cpu_usage_info_destroy(cpuUsageInfo);
    cpuUsageInfo = nullptr;

    // Routing is cut before the hotkeys are cleared, so a key pressed meanwhile is not passed to
    // this window.
    kiv_hotkey_set_callback_routing_func(nullptr, nullptr);
    ClearHotkeys();
    // No transition signal or quick-transition hotkey reaches a window that goes.
    ClearQuickTransitions();
    transitions->clear();
    DeleteVolumeControls();

    service = nullptr;

    // Function and data pointer together identify the callback, so both must match the
    // registration. Once removed, the graphics thread no longer draws with this window's members,
    // and the buffers below can be freed.
    if (kiv_display_t *display = ui->preview->GetDisplay())
        kiv_display_remove_draw_callback(display, KIVBasic::RenderMain, this);
    if (kiv_display_t *display = programDisplay ? programDisplay->GetDisplay() : nullptr)
        kiv_display_remove_draw_callback(display, KIVBasic::RenderProgram, this);

    // Graphics objects may only be destroyed while this thread holds the graphics context.
    kiv_enter_graphics();
    gs_vertexbuffer_destroy(box);
    gs_vertexbuffer_destroy(boxLeft);
    gs_vertexbuffer_destroy(boxTop);
    gs_vertexbuffer_destroy(boxRight);
    gs_vertexbuffer_destroy(boxBottom);
    gs_vertexbuffer_destroy(circle);
    kiv_leave_graphics();

    // Delivers calls still queued for this window while its members exist; the base destructor
    // would drop them. Their handlers already find the service empty and the vertex buffers freed.
    QCoreApplication::sendPostedEvents(this);

    if (KIVApp *app = App()) {
        // Modes held in members are written back together and saved once. The geometry that
        // RestoreGeometry reads is not among them.
        config_t *global = app->GlobalConfig();
        config_set_int(global, "General", "LastVersion", MakePackedVersion(24, 0, 6));
        config_set_bool(global, "BasicWindow", "PreviewEnabled", previewEnabled);
        config_set_bool(global, "BasicWindow", "AlwaysOnTop", IsAlwaysOnTop(this));
        config_set_bool(global, "BasicWindow", "SceneDuplicationMode", sceneDuplicationMode);
        config_set_bool(global, "BasicWindow", "SwapScenesMode", swapScenesMode);
        config_set_bool(global, "BasicWindow", "EditPropertiesMode", editPropertiesMode);
        config_set_bool(global, "BasicWindow", "PreviewProgramMode", studioMode);
        config_save_safe(global, "tmp", nullptr);
    }

    // The list holds raw pointers that it owns, so the entries are deleted before the list is
    // emptied.
    for (SavedProjectorInfo *info : savedProjectorsArray)
        delete info;
    savedProjectorsArray.clear();

    // Scene rows hold scene references and signal connections; drop them
    // before the engine goes.
    sceneList->clear();
    // The draw callback reads renderScene under this lock. The guard is released at the end of the
    // body, before the mutex member itself is destroyed.
    std::lock_guard<std::mutex> lock(renderLock);
    renderScene = nullptr;
}
