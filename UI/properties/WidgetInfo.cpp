/*
 * Carries a user's action on a form control into the view's settings object and from there to the
 * engine object. ControlChanged is the hub: it picks a handler by property type, and the handler
 * reads the control or runs a dialog and stores the result. ControlChanged then applies the
 * settings, signals the change and may queue a rebuild of the form. Handlers that can be cancelled
 * or find nothing new return false, which ends the chain early. The editable-list actions run the
 * other way round: they alter the list widget first, and EditableListChanged stores all entries
 * before it enters ControlChanged. The unchecked casts of widget rely on the control's class
 * matching the property's type.
 */
#include "WidgetInfo.h"
#include "qt-wrappers.h"

#include "ComboBoxIgnoreScroll.h"
#include "EditableItemDialog.h"
#include "KIVApp.h"
#include "KIVFrameRatePropertyWidget.h"
#include "KIVPropertiesView.h"
#include "SpinBoxIgnoreScroll.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Parent for the file dialogs of the editable list. With no application object it yields null,
// which Qt's dialogs accept as having no parent.
QWidget *MainWindowOrNull()
{
    KIVApp *app = App();
    return app ? static_cast<QWidget *>(app->GetMainWindow()) : nullptr;
}

// One list entry asked of the user; empty when cancelled or left empty.
QString AskEntry(QWidget *parent, const QString &title, const QString &text, bool browse,
                 const QByteArray &filter)
{
    EditableItemDialog dialog(parent, text, browse, filter.constData());
    dialog.setWindowTitle(title);
    if (dialog.exec() == QDialog::Rejected)
        return QString();
    return dialog.GetText();
}

} // namespace

// Overlays stored font values on the caller's font, so whatever is absent from fontData keeps the
// value the font came in with. FontChanged uses it twice: without the size limit to seed the
// picker, and with it for the label's preview.
void ApplyFontSettings(kiv_data_t *fontData, QFont &font, bool limitSize)
{
    if (!fontData)
        return;
    const char *face = kiv_data_get_string(fontData, "face");
    const char *style = kiv_data_get_string(fontData, "style");
    const int size = int(kiv_data_get_int(fontData, "size"));
    const uint32_t flags = uint32_t(kiv_data_get_int(fontData, "flags"));

    // The style name is applied only together with a face; without one, both family and style stay
    // as they were.
    if (face && *face) {
        font.setFamily(QString::fromUtf8(face));
        font.setStyleName(Utf8(style));
    }

    // A size of zero counts as not set.
    if (size) {
        // The cap is 28 points or the font's own size, whichever is larger, so a preview can't
        // blow up the form. With a 9-point font a stored 72 becomes 28, while a stored 12 stays
        // 12.
        if (limitSize)
            font.setPointSize(std::min(size, std::max(font.pointSize(), 28)));
        else
            font.setPointSize(size);
    }

    // The bits only switch attributes on; a font that arrives bold stays bold when bit 1 is clear.
    // A value of 5 means bold and underlined. FontChanged packs the same bits, so the two must
    // stay in step.
    if (flags & 1)
        font.setBold(true);
    if (flags & 2)
        font.setItalic(true);
    if (flags & 4)
        font.setUnderline(true);
    if (flags & 8)
        font.setStrikeOut(true);
}

// Shows the colour as both the text and the background of the label. QPalette derives a window
// text colour that contrasts with the given one, which keeps the hex name readable on dark and
// light colours alike.
void WidgetInfo::ShowColor(QLabel *label, const QColor &color)
{
    const QPalette palette(color);
    label->setText(color.name(QColor::HexArgb));
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("background-color :%1; color: %2;")
                             .arg(palette.color(QPalette::Window).name(QColor::HexArgb))
                             .arg(palette.color(QPalette::WindowText).name(QColor::HexArgb)));
}

// Only a full check counts as true; a partially checked box is stored as false.
void WidgetInfo::BoolChanged(const char *setting)
{
    auto *checkbox = static_cast<QCheckBox *>(widget);
    kiv_data_set_bool(view->settings, setting, checkbox->checkState() == Qt::Checked);
}

void WidgetInfo::IntChanged(const char *setting)
{
    auto *spin = static_cast<QSpinBox *>(widget);
    kiv_data_set_int(view->settings, setting, spin->value());
}

void WidgetInfo::FloatChanged(const char *setting)
{
    auto *spin = static_cast<QDoubleSpinBox *>(widget);
    kiv_data_set_double(view->settings, setting, spin->value());
}

// The multiline type is edited in a QPlainTextEdit and the other text types in a QLineEdit. These
// classes share no text accessor, so the type has to be tested before the cast.
void WidgetInfo::TextChanged(const char *setting)
{
    if (kiv_property_text_type(property) == KIV_TEXT_MULTILINE) {
        auto *edit = static_cast<QPlainTextEdit *>(widget);
        kiv_data_set_string(view->settings, setting, edit->toPlainText().toUtf8().constData());
        return;
    }
    auto *edit = static_cast<QLineEdit *>(widget);
    kiv_data_set_string(view->settings, setting, edit->text().toUtf8().constData());
}

// Runs the dialog that fits the path type and returns true only if a path was chosen. On cancel,
// or for an unknown path type, the path stays empty and neither the line edit nor the setting is
// touched.
bool WidgetInfo::PathChanged(const char *setting)
{
    const QString desc = Utf8(kiv_property_description(property));
    const QString filter = Utf8(kiv_property_path_filter(property));
    const QString defaultPath = Utf8(kiv_property_path_default_path(property));
    QString path;

    switch (kiv_property_path_type(property)) {
    case KIV_PATH_DIRECTORY:
        path = QFileDialog::getExistingDirectory(
            view, desc, defaultPath, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        break;
    case KIV_PATH_FILE:
        path = QFileDialog::getOpenFileName(view, desc, defaultPath, filter);
        break;
    case KIV_PATH_FILE_SAVE:
        path = QFileDialog::getSaveFileName(view, desc, defaultPath, filter);
        break;
    default:
        break;
    }

    if (path.isEmpty())
        return false;

    static_cast<QLineEdit *>(widget)->setText(path);
    kiv_data_set_string(view->settings, setting, path.toUtf8().constData());
    return true;
}

// Stores the chosen entry in the property's own format. An editable combo box yields its typed
// text, otherwise the data attached to the current entry is used; QVariant converts either one to
// the number or string that is needed.
void WidgetInfo::ListChanged(const char *setting)
{
    auto *combo = static_cast<QComboBox *>(widget);
    const kiv_combo_format format = kiv_property_list_format(property);
    QVariant data;

    if (kiv_property_list_type(property) == KIV_COMBO_TYPE_EDITABLE) {
        data = combo->currentText().toUtf8();
    } else {
        // With no current entry there is no data to store, so the old value stays.
        const int index = combo->currentIndex();
        if (index == -1)
            return;
        data = combo->itemData(index);
    }

    switch (format) {
    case KIV_COMBO_FORMAT_INT:
        kiv_data_set_int(view->settings, setting, data.value<long long>());
        break;
    case KIV_COMBO_FORMAT_FLOAT:
        kiv_data_set_double(view->settings, setting, data.toDouble());
        break;
    case KIV_COMBO_FORMAT_STRING:
        kiv_data_set_string(view->settings, setting, data.toByteArray().constData());
        break;
    default:
        break;
    }
}

// Returns true once a colour was picked, shown on the label and stored. The value holds one byte
// per channel, with red lowest, then green, blue and alpha.
bool WidgetInfo::ColorChanged(const char *setting)
{
    // Unpacks in the same order as the packing below: 0xFF0080FF gives red 255, green 128, blue 0
    // and alpha 255.
    const long long stored = kiv_data_get_int(view->settings, setting);
    const QColor initial(int(stored & 0xff), int((stored >> 8) & 0xff), int((stored >> 16) & 0xff),
                         int((stored >> 24) & 0xff));

    const QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
    QColor color = QColorDialog::getColor(initial, view, Utf8(kiv_property_description(property)),
                                          options);
    // The picked colour is made fully opaque. Setting alpha doesn't make an invalid colour valid,
    // so the check for a cancelled dialog still works after it.
    color.setAlpha(255);
    if (!color.isValid())
        return false;

    WidgetInfo::ShowColor(static_cast<QLabel *>(widget), color);

    // The shifts are done on unsigned 32-bit values, so an alpha of 255 in the top byte doesn't
    // turn the widened result negative.
    const long long packed = (long long)(uint32_t(color.red()) | uint32_t(color.green()) << 8 |
                                         uint32_t(color.blue()) << 16 |
                                         uint32_t(color.alpha()) << 24);
    kiv_data_set_int(view->settings, setting, packed);
    return true;
}

// Seeds the font dialog from the stored font, then writes the choice back as a new object with
// face, style, size and flags. Cancelling returns false before anything is stored or the label
// changes.
bool WidgetInfo::FontChanged(const char *setting)
{
    kiv_data_t *fontData = kiv_data_get_obj(view->settings, setting);
    QFont font;
    if (fontData) {
        ApplyFontSettings(fontData, font, false);
        // The object fetched above carries a reference owned by this function, released once its
        // values are in the QFont.
        kiv_data_release(fontData);
    }

    bool ok = false;
    font = QFontDialog::getFont(&ok, font, view, QStringLiteral("Pick a Font"),
                                QFontDialog::DontUseNativeDialog);
    if (!ok)
        return false;

    kiv_data_t *picked = kiv_data_create();
    kiv_data_set_string(picked, "face", font.family().toUtf8().constData());
    kiv_data_set_string(picked, "style", font.styleName().toUtf8().constData());
    kiv_data_set_int(picked, "size", font.pointSize());
    // Weights above Medium, such as DemiBold, count as bold. A bold italic font gives 1 + 2 = 3.
    int flags = font.weight() > QFont::Medium ? 1 : 0;
    flags |= font.style() != QFont::StyleNormal ? 2 : 0;
    flags |= font.underline() ? 4 : 0;
    flags |= font.strikeOut() ? 8 : 0;
    kiv_data_set_int(picked, "flags", flags);

    auto *label = static_cast<QLabel *>(widget);
    // The preview starts from a default font and goes through the size limit, so the label can
    // look smaller than the size that is stored.
    QFont labelFont;
    ApplyFontSettings(picked, labelFont, true);
    label->setFont(labelFont);
    label->setText(QStringLiteral("%1 %2").arg(font.family(), font.styleName()));

    kiv_data_set_obj(view->settings, setting, picked);
    kiv_data_release(picked);
    return true;
}

// A group without a checkbox can't be switched off, so it is stored as true.
void WidgetInfo::GroupChanged(const char *setting)
{
    auto *groupBox = static_cast<QGroupBox *>(widget);
    kiv_data_set_bool(view->settings, setting,
                      groupBox->isCheckable() ? groupBox->isChecked() : true);
}

// Rebuilds the stored array from the widget's rows, in order, and then runs the common change
// handling. The list actions call it after altering the widget, which makes the widget the source
// of truth for entries and their order.
void WidgetInfo::EditableListChanged()
{
    const char *setting = kiv_property_name(property);
    auto *list = static_cast<QListWidget *>(widget);
    kiv_data_array_t *array = kiv_data_array_create();

    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        kiv_data_t *element = kiv_data_create();
        kiv_data_set_string(element, "value", item->text().toUtf8().constData());
        kiv_data_set_bool(element, "selected", item->isSelected());
        kiv_data_set_bool(element, "hidden", item->isHidden());
        kiv_data_array_push_back(array, element);
        // The reference from kiv_data_create is given up once the element has been handed to the
        // array; the array itself is released the same way after it is set.
        kiv_data_release(element);
    }

    kiv_data_set_array(view->settings, setting, array);
    kiv_data_array_release(array);

    // The settings must be complete by now, because ControlChanged stores nothing for editable
    // lists and goes straight on to applying them.
    ControlChanged();
}

// The refresh is queued, not called directly, because rebuilding the form can replace the very
// button whose click is still being handled.
void WidgetInfo::ButtonClicked()
{
    if (kiv_property_button_clicked(property, view->obj))
        QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
}

void WidgetInfo::TogglePasswordText(bool show)
{
    static_cast<QLineEdit *>(widget)->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

// Stores the rate or named option for the selected mode and brings the controls of the other mode
// into line with it. Returns true only if something was written, so that an unchanged choice
// triggers no update.
bool WidgetInfo::FrameRateChanged(const char *setting)
{
    using W = KIVFrameRatePropertyWidget;
    auto *fpsWidget = static_cast<KIVFrameRatePropertyWidget *>(widget);
    const QVariant modeData = fpsWidget->modeSelect->currentData();
    // Without a mode tag, for example when no entry is selected, there is nothing to act on.
    if (modeData.userType() != qMetaTypeId<frame_rate_tag>())
        return false;
    const frame_rate_tag tag = modeData.value<frame_rate_tag>();

    // Raises the widget's updating flag until the function returns by whatever path. The setValue
    // and setCurrentIndex calls below emit change signals of their own, and the flag marks them as
    // coming from here rather than from the user.
    struct Updating {
        KIVFrameRatePropertyWidget *w;
        explicit Updating(KIVFrameRatePropertyWidget *w) : w(w) { w->updating = true; }
        ~Updating() { w->updating = false; }
    } updating(fpsWidget);

    kiv_data_t *settings = view->settings;
    // Puts an entry under this name before the item is looked up, as the writes below go through
    // that item.
    if (!kiv_data_has_user_value(settings, setting))
        kiv_data_set_obj(settings, setting, nullptr);

    kiv_data_item_t *item = kiv_data_item_byname(settings, setting);
    media_frames_per_second stored{};
    const char *storedOption = nullptr;
    const bool storedValid = kiv_data_item_get_frames_per_second(item, &stored, &storedOption);

    bool changed = false;
    switch (tag.type) {
    case frame_rate_tag::SIMPLE: {
        const QVariant data = fpsWidget->simpleFPS->currentData();
        // An entry that carries no rate is ignored and leaves the setting as it is.
        if (data.userType() != qMetaTypeId<media_frames_per_second>())
            break;
        const media_frames_per_second rate = data.value<media_frames_per_second>();
        if (storedValid && W::sameRate(stored, rate))
            break;
        kiv_data_item_set_frames_per_second(&item, rate, nullptr);
        changed = true;
        if (W::validRate(rate)) {
            // Selects the first range that contains the rate; if none does, the range selection
            // stays where it was.
            for (size_t i = 0; i < fpsWidget->fps_ranges.size(); ++i) {
                if (W::withinRange(rate, fpsWidget->fps_ranges[i])) {
                    fpsWidget->fpsRange->setCurrentIndex(int(i));
                    break;
                }
            }
            // The spin boxes hold int while the rate's parts are unsigned 32-bit, so larger values
            // are capped at INT_MAX instead of turning negative. A rate of 30000/1001 appears as
            // 30000 and 1001.
            fpsWidget->numEdit->setValue(int(std::min<uint32_t>(rate.numerator, INT_MAX)));
            fpsWidget->denEdit->setValue(int(std::min<uint32_t>(rate.denominator, INT_MAX)));
        } else {
            fpsWidget->numEdit->setValue(0);
            fpsWidget->denEdit->setValue(0);
        }
        break;
    }
    case frame_rate_tag::RATIONAL: {
        const media_frames_per_second rate{uint32_t(fpsWidget->numEdit->value()),
                                           uint32_t(fpsWidget->denEdit->value())};
        // Only a valid rate can count as unchanged; an invalid one, such as a zero denominator
        // typed midway, goes on to be stored.
        if (storedValid && W::validRate(rate) && W::sameRate(stored, rate))
            break;
        kiv_data_item_set_frames_per_second(&item, rate, nullptr);
        changed = true;
        // Index 0 is the fallback when the typed rate is invalid or matches none of the simple
        // entries.
        int simpleIndex = 0;
        if (W::validRate(rate)) {
            for (int i = 0; i < fpsWidget->simpleFPS->count(); ++i) {
                const QVariant entry = fpsWidget->simpleFPS->itemData(i);
                if (entry.userType() == qMetaTypeId<media_frames_per_second>() &&
                    W::sameRate(entry.value<media_frames_per_second>(), rate)) {
                    simpleIndex = i;
                    break;
                }
            }
        }
        fpsWidget->simpleFPS->setCurrentIndex(simpleIndex);
        break;
    }
    case frame_rate_tag::USER:
        // The stored option can be null when a plain rate was saved, so both pointers are tested
        // before strcmp.
        if (tag.val && storedOption && std::strcmp(tag.val, storedOption) == 0)
            break;
        // A named option is stored with the rate 0/0, so the name alone identifies the choice.
        kiv_data_item_set_frames_per_second(&item, media_frames_per_second{0, 0}, tag.val);
        changed = true;
        break;
    }

    if (changed)
        RefreshFrameRateLabels(fpsWidget);
    // Reached from every case of the switch, since they leave by break; the one early return comes
    // before the item is fetched.
    kiv_data_item_release(&item);
    return changed;
}

// Common end point for an edit. The order matters: the setting is stored first, then applied to
// the engine object, then signalled, and only then is the property asked whether the list itself
// has changed.
void WidgetInfo::ControlChanged()
{
    const char *setting = kiv_property_name(property);
    const kiv_property_type type = kiv_property_get_type(property);

    switch (type) {
    case KIV_PROPERTY_INVALID:
        return;
    case KIV_PROPERTY_BOOL:
        BoolChanged(setting);
        break;
    case KIV_PROPERTY_INT:
        IntChanged(setting);
        break;
    case KIV_PROPERTY_FLOAT:
        FloatChanged(setting);
        break;
    case KIV_PROPERTY_TEXT:
        TextChanged(setting);
        break;
    case KIV_PROPERTY_LIST:
        ListChanged(setting);
        break;
    case KIV_PROPERTY_BUTTON:
        // A button stores no value, so applying, signalling and the modified check are all
        // skipped; ButtonClicked queues its own refresh if needed.
        ButtonClicked();
        return;
    case KIV_PROPERTY_COLOR:
        if (!ColorChanged(setting))
            return;
        break;
    case KIV_PROPERTY_FONT:
        if (!FontChanged(setting))
            return;
        break;
    case KIV_PROPERTY_PATH:
        if (!PathChanged(setting))
            return;
        break;
    // EditableListChanged has already stored the array before coming here.
    case KIV_PROPERTY_EDITABLE_LIST:
        break;
    case KIV_PROPERTY_FRAME_RATE:
        if (!FrameRateChanged(setting))
            return;
        break;
    case KIV_PROPERTY_GROUP:
        GroupChanged(setting);
        break;
    default:
        break;
    }

    // The type-id form of the view takes no updater, so callback can be empty, and calling an
    // empty std::function would throw. With deferred updates the edit stays in the settings object
    // for now.
    if (view->callback && !view->deferUpdate)
        view->callback(view->obj, view->settings);

    view->SignalChanged();

    // A true result means the edit altered the property list. The name is kept so the rebuilt form
    // can give the focus back, and the rebuild is queued because this control's handler is still
    // running.
    if (kiv_property_modified(property, view->settings)) {
        view->lastFocused = setting;
        QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
    }
}

// Plain string lists go straight to text entry; the others offer a menu of files and directory,
// plus a URL entry where the type permits it.
void WidgetInfo::EditListAdd()
{
    const kiv_editable_list_type type = kiv_property_editable_list_type(property);
    if (type == KIV_EDITABLE_LIST_TYPE_STRINGS) {
        EditListAddText();
        return;
    }

    // The menu and its actions live on the stack, which works because exec blocks until the menu
    // closes.
    QMenu popup(view->window());
    QAction *action = new QAction(LookupQText("Basic.PropertiesWindow.AddFiles"), &popup);
    connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddFiles);
    popup.addAction(action);

    action = new QAction(LookupQText("Basic.PropertiesWindow.AddDir"), &popup);
    connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddDir);
    popup.addAction(action);

    if (type == KIV_EDITABLE_LIST_TYPE_FILES_AND_URLS) {
        action = new QAction(LookupQText("Basic.PropertiesWindow.AddURL"), &popup);
        connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddText);
        popup.addAction(action);
    }

    popup.exec(QCursor::pos());
}

// Serves both string lists and the URL menu entry. An empty answer means cancelled or left blank,
// and the list stays as it was.
void WidgetInfo::EditListAddText()
{
    auto *list = static_cast<QListWidget *>(widget);
    const QString desc = Utf8(kiv_property_description(property));

    const QString text =
        AskEntry(widget->window(), LookupQText("Basic.PropertiesWindow.AddEditableListEntry").arg(desc),
                 QString(), false, QByteArray());
    if (text.isEmpty())
        return;

    list->addItem(text);
    EditableListChanged();
}

void WidgetInfo::EditListAddFiles()
{
    const QString filter = Utf8(kiv_property_editable_list_filter(property));
    // The lambda holds filter by reference; EditListAddPicked calls it before returning, so the
    // string is still alive.
    EditListAddPicked("Basic.PropertiesWindow.AddEditableListFiles",
                      [&filter](const QString &title, const QString &defaultPath) {
                          return QFileDialog::getOpenFileNames(MainWindowOrNull(), title,
                                                               defaultPath, filter);
                      });
}

void WidgetInfo::EditListAddDir()
{
    EditListAddPicked("Basic.PropertiesWindow.AddEditableListDir",
                      [](const QString &title, const QString &defaultPath) {
                          const QString dir = QFileDialog::getExistingDirectory(
                              MainWindowOrNull(), title, defaultPath, QFileDialog::ShowDirsOnly);
                          // A cancelled dialog gives an empty string, turned into an empty list
                          // here so that the shared code doesn't add a blank entry.
                          return dir.isEmpty() ? QStringList() : QStringList{dir};
                      });
}

// Shared part of adding files and directories: builds the title, lets pick run its dialog and
// appends the result. An empty result means cancelled and stores nothing.
void WidgetInfo::EditListAddPicked(
    const char *titleKey,
    const std::function<QStringList(const QString &title, const QString &defaultPath)> &pick)
{
    auto *list = static_cast<QListWidget *>(widget);
    const QString desc = Utf8(kiv_property_description(property));
    const QString defaultPath = Utf8(kiv_property_editable_list_default_path(property));

    const QStringList paths = pick(LookupQText(titleKey).arg(desc), defaultPath);
    if (paths.isEmpty())
        return;

    list->addItems(paths);
    EditableListChanged();
}

void WidgetInfo::EditListRemove()
{
    auto *list = static_cast<QListWidget *>(widget);
    const QList<QListWidgetItem *> items = list->selectedItems();
    // Deleting an item also takes it out of its QListWidget. The loop runs over a separate list of
    // pointers, so the removals don't disturb it.
    for (QListWidgetItem *item : items)
        delete item;
    EditableListChanged();
}

// Edits a single entry, the first in the selection, even if several are selected. A cancelled or
// empty answer leaves the entry and the settings alone.
void WidgetInfo::EditListEdit()
{
    auto *list = static_cast<QListWidget *>(widget);
    const kiv_editable_list_type type = kiv_property_editable_list_type(property);
    const QString desc = Utf8(kiv_property_description(property));
    const QString filter = Utf8(kiv_property_editable_list_filter(property));
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;

    QListWidgetItem *item = selected[0];

    if (type == KIV_EDITABLE_LIST_TYPE_FILES) {
        QString path;
        // An entry naming an existing directory is replaced through a directory dialog; anything
        // else, including a path that no longer exists, gets the file dialog.
        if (QFileInfo(item->text()).isDir())
            path = QFileDialog::getExistingDirectory(
                MainWindowOrNull(), LookupQText("Browse"), item->text(),
                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        else
            path = QFileDialog::getOpenFileName(MainWindowOrNull(), LookupQText("Browse"),
                                                item->text(), filter);
        if (path.isEmpty())
            return;
        item->setText(path);
        EditableListChanged();
        return;
    }

    // String lists get a plain text field, while lists that also take URLs get a browse option
    // beside it.
    const QString text = AskEntry(
        widget->window(), LookupQText("Basic.PropertiesWindow.EditEditableListEntry").arg(desc),
        item->text(), type == KIV_EDITABLE_LIST_TYPE_FILES_AND_URLS, filter.toUtf8());
    if (text.isEmpty())
        return;

    item->setText(text);
    EditableListChanged();
}

void WidgetInfo::EditListUp()
{
    MoveSelectedEntries(-1);
}

void WidgetInfo::EditListDown()
{
    MoveSelectedEntries(1);
}

// Shifts the selected entries by one row, up for -1 and down for 1, keeping their relative order.
// With A, B and D selected in A B C D, moving up leaves A and B in place and gives A B D C.
void WidgetInfo::MoveSelectedEntries(int step)
{
    auto *list = static_cast<QListWidget *>(widget);
    const int count = list->count();
    // Walked from the end the entries move towards, so that a selected entry
    // already against it (or against one that stays) keeps its place.
    int lastItemRow = step < 0 ? -1 : count;

    for (int n = 0; n < count; ++n) {
        QListWidgetItem *item = list->item(step < 0 ? n : count - 1 - n);
        if (!item->isSelected())
            continue;

        const int row = list->row(item);
        // lastItemRow is the row where the previous selected entry ended up, or the position just
        // past the edge at the start. Moving onto it would make selected entries swap places with
        // each other.
        if (row + step != lastItemRow) {
            lastItemRow = row + step;
            list->takeItem(row);
            list->insertItem(lastItemRow, item);
            // Taking an item out of the list drops its selection, so it is selected again to let
            // the user move it repeatedly.
            item->setSelected(true);
        } else {
            lastItemRow = row;
        }
    }

    EditableListChanged();
}
