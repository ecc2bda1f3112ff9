/*
 * Ties a window capture source to a row of the source's own window list. fillWindowList() puts the
 * usable entries into the combo box with the window id as row data, and each change of row runs
 * updateSource(), which splits the row's text into owner and title and writes them with the id and
 * both check boxes. Cancel removes a new item or selects the row found at opening.
 */
#include "SWindow.h"
#include "ui_SWindow.h"

#include <kiv-data.h>
#include <kiv-source.h>

#include "property-list-items.h"

SWindow::SWindow(QWidget *parent, kiv_source_t *source, SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::SWindow)
{
    ui->setupUi(this);

    if (isNew) {
        if (createNewSource("window_capture", tr("窗口:")))
            fillWindowList();
        return;
    }

    kiv_data_t *settings = kiv_source_get_settings(this->source);
    savedCursor = kiv_data_get_bool(settings, "cursor");
    savedCompatibility = kiv_data_get_bool(settings, "compatibility");
    const long long savedWindow = kiv_data_get_int(settings, "window");
    kiv_data_release(settings);

    // The boxes are set before the list is filled: the first row added becomes current, and its
    // slot runs updateSource(), which writes both flags from the boxes.
    ui->checkBox_cursor->setChecked(savedCursor);
    ui->checkBox_compatibility->setChecked(savedCompatibility);
    fillWindowList();
    for (int i = 0; i < ui->comboBox->count(); i++) {
        if (ui->comboBox->itemData(i).toLongLong() == savedWindow) {
            ui->comboBox->setCurrentIndex(i);
            break;
        }
    }
    // A row number is enough for Cancel because the list is filled once and not changed
    // afterwards.
    savedWindowIndex = ui->comboBox->currentIndex();
}

SWindow::~SWindow()
{
    delete ui;
}

bool SWindow::skippedEntry(const QString &name)
{
    // Matches parts of the text, with case, so "[SystemUIServer] Clock" is skipped as well.
    return name.isEmpty() || name.contains(QStringLiteral("Item-0")) ||
           name.contains(QStringLiteral("SystemUIServer")) ||
           name.contains(QStringLiteral("Window Server"));
}

WindowEntryText SWindow::parseEntry(const QString &text)
{
    const int open = text.indexOf(QLatin1Char('['));
    // A missing bracket of either kind ends in -1. For "[Notes] Plan" open is 0 and close 6, so
    // the owner is the 5 characters "Notes"; the title starts at 7, moves past one space to 8 and
    // is "Plan". Later brackets stay in the title.
    const int close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0)
        return {QString(), text};
    WindowEntryText entry;
    entry.owner = text.mid(open + 1, close - open - 1);
    int titleStart = close + 1;
    if (titleStart < text.size() && text.at(titleStart) == QLatin1Char(' '))
        titleStart++;
    entry.windowName = text.mid(titleStart);
    return entry;
}

void SWindow::fillWindowList()
{
    for (const ListItem &item : SourceListItems(source, "window")) {
        const QString name = QString::fromStdString(item.name);
        if (skippedEntry(name))
            continue;
        // The window id keeps its full width.
        ui->comboBox->addItem(name, QVariant(qlonglong(item.value)));
    }
}

void SWindow::updateSource()
{
    if (!canUpdate())
        return;

    kiv_data_t *settings = kiv_source_get_settings(source);
    const int index = ui->comboBox->currentIndex();
    const QString text = ui->comboBox->currentText();
    // Without a row the window keys keep their earlier values, and the name is the bare prefix.
    if (index >= 0) {
        const WindowEntryText entry = parseEntry(text);
        kiv_data_set_string(settings, "owner_name", entry.owner.toUtf8().constData());
        kiv_data_set_string(settings, "window_name", entry.windowName.toUtf8().constData());
        kiv_data_set_int(settings, "window", ui->comboBox->itemData(index).toLongLong());
    }
    kiv_data_set_bool(settings, "cursor", ui->checkBox_cursor->isChecked());
    kiv_data_set_bool(settings, "compatibility", ui->checkBox_compatibility->isChecked());
    kiv_source_update(source, settings);
    kiv_data_release(settings);

    renameSource(tr("窗口: ") + (index >= 0 ? text : QString()));
}

void SWindow::on_comboBox_currentIndexChanged(int)
{
    updateSource();
}

void SWindow::on_pushButtonOK_clicked()
{
    close();
}

void SWindow::on_pushButtonCancel_clicked()
{
    if (isNew) {
        removeAddedItem();
    } else {
        ui->comboBox->setCurrentIndex(savedWindowIndex);
        ui->checkBox_cursor->setChecked(savedCursor);
        ui->checkBox_compatibility->setChecked(savedCompatibility);
        // The boxes have no slot here, so their restored state needs this call even when the row
        // didn't change.
        updateSource();
    }
    close();
}

void SWindow::on_pushButtonClose_clicked()
{
    on_pushButtonCancel_clicked();
}
