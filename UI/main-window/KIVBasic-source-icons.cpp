// The icon the main window's source lists show for each kind of source.
#include "KIVBasic.h"

// Has to run before GetSourceIcon, which until then hands out empty icons. The group and scene
// icons are loaded along with the rest but have no case in that switch, so a lookup by id yields
// one of the other thirteen.
void KIVBasic::LoadSourceIcons()
{
    const QString base = ":/res/images/sources/";
    imageIcon = QIcon(base + "image.svg");
    colorIcon = QIcon(base + "brush.svg");
    slideshowIcon = QIcon(base + "slideshow.svg");
    audioInputIcon = QIcon(base + "microphone.svg");
    audioOutputIcon = QIcon(base + "speaker.svg");
    desktopCapIcon = QIcon(base + "monitor.svg");
    windowCapIcon = QIcon(base + "window.svg");
    gameCapIcon = QIcon(base + "gamepad.svg");
    cameraIcon = QIcon(base + "camera.svg");
    textIcon = QIcon(base + "text.svg");
    mediaIcon = QIcon(base + "media.svg");
    browserIcon = QIcon(base + "globe.svg");
    groupIcon = QIcon(base + "group.svg");
    sceneIcon = QIcon(base + "scene.svg");
    defaultIcon = QIcon(base + "default.svg");
}

QIcon KIVBasic::GetSourceIcon(const char *id) const
{
    // The engine maps the type id to an icon category, and a category without a case falls back to
    // the default icon. The returned QIcon shares its data with the member, so returning it by
    // value is cheap.
    switch (kiv_source_get_icon_type(id)) {
    case KIV_ICON_TYPE_IMAGE: return imageIcon;
    case KIV_ICON_TYPE_COLOR: return colorIcon;
    case KIV_ICON_TYPE_SLIDESHOW: return slideshowIcon;
    case KIV_ICON_TYPE_AUDIO_INPUT: return audioInputIcon;
    case KIV_ICON_TYPE_AUDIO_OUTPUT: return audioOutputIcon;
    case KIV_ICON_TYPE_DESKTOP_CAPTURE: return desktopCapIcon;
    case KIV_ICON_TYPE_WINDOW_CAPTURE: return windowCapIcon;
    case KIV_ICON_TYPE_GAME_CAPTURE: return gameCapIcon;
    case KIV_ICON_TYPE_CAMERA: return cameraIcon;
    case KIV_ICON_TYPE_TEXT: return textIcon;
    case KIV_ICON_TYPE_MEDIA: return mediaIcon;
    case KIV_ICON_TYPE_BROWSER: return browserIcon;
    default: return defaultIcon;
    }
}
