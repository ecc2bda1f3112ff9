/*
 * Edits a scrolling text source live: text, font and colours go through updateSource() into the
 * source's settings, while the sliders go through writeSpeed() into its scroll filter. The
 * constructor either loads an existing source into the widgets or creates one with a default text
 * and a filter at zero speed. updatesEnabled keeps updateSource() from writing while the widgets
 * are first filled. Cancel removes a new item, or puts back the values read at opening.
 */
#include "SText.h"
#include "ui_SText.h"

#include <QListView>

#include <kiv-data.h>
#include <kiv-source.h>

#include "ZQColorWidget.h"

namespace {

const char *const kScrollFilterName = "scroll_filter_name";

} // namespace

SText::SText(QWidget *parent, kiv_source_t *source, SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::SText)
{
    ui->setupUi(this);
    // A plain view lets the combo box's style sheet reach its rows.
    ui->comboBox->setView(new QListView(ui->comboBox));
    // The first row added becomes current and fires the text slot; updatesEnabled is still false,
    // so nothing is written yet.
    ui->comboBox->addItems({"Arial Unicode MS", "Heiti TC", "Songti TC"});

    connect(ui->colorWidget, &ZQColorWidget::chooseColor, this, &SText::onChooseColor);
    connect(ui->borderColorWidget, &ZQColorWidget::chooseColor, this, &SText::onChooseBorderColor);

    if (!isNew) {
        readExistingSource();
        updatesEnabled = true;
        return;
    }

    if (createNewSource("text_ft2_source_v2", QStringLiteral("文字:"))) {
        // Must come before the default text, whose change signal then carries text, font and
        // colours towards the new source through updateSource().
        updatesEnabled = true;
        ui->plainTextEdit->setPlainText(QStringLiteral("欢迎使用"));
        kiv_data_t *speeds = kiv_data_create();
        kiv_data_set_double(speeds, "speed_x", 0.0);
        kiv_data_set_double(speeds, "speed_y", 0.0);
        attachNewFilter("scroll_filter", kScrollFilterName, speeds);
        kiv_data_release(speeds);
    }
}

SText::~SText()
{
    delete ui;
}

void SText::readExistingSource()
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    savedText = QString::fromUtf8(kiv_data_get_string(settings, "text"));
    kiv_data_t *font = kiv_data_get_obj(settings, "font");
    savedFace = QString::fromUtf8(kiv_data_get_string(font, "face"));
    kiv_data_release(font);
    savedColor1 = kiv_data_get_int(settings, "color1");
    savedColor2 = kiv_data_get_int(settings, "color2");
    kiv_data_release(settings);
    // Both speeds are read before the sliders are set below, because a slider's slot writes to
    // this filter without looking at updatesEnabled.
    if (kiv_source_t *scroll = namedFilter(kScrollFilterName)) {
        kiv_data_t *speeds = kiv_source_get_settings(scroll);
        savedSpeedX = kiv_data_get_double(speeds, "speed_x");
        savedSpeedY = kiv_data_get_double(speeds, "speed_y");
        kiv_data_release(speeds);
        kiv_source_release(scroll);
    }

    textColour = ZQColorWidget::fromEngineColor(savedColor1);
    outlineColour = ZQColorWidget::fromEngineColor(savedColor2);
    ui->colorWidget->setCurrentColor(textColour);
    ui->borderColorWidget->setCurrentColor(outlineColour);
    // A face that isn't in the list gives -1 and leaves the current row selected.
    const int faceIndex = ui->comboBox->findText(savedFace);
    if (faceIndex >= 0)
        ui->comboBox->setCurrentIndex(faceIndex);
    ui->plainTextEdit->setPlainText(savedText);
    ui->hSpeedSlider->setValue(int(savedSpeedX));
    ui->vSpeedSlider->setValue(int(savedSpeedY));
}

void SText::updateSource()
{
    if (!updatesEnabled || !canUpdate())
        return;

    const QString text = ui->plainTextEdit->toPlainText();
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "text", text.toUtf8().constData());

    // Changing the source's own font object keeps the keys that aren't set here; a source without
    // one gets a new object. Either way this reference is released below.
    kiv_data_t *font = kiv_data_get_obj(settings, "font");
    if (!font)
        font = kiv_data_create();
    kiv_data_set_string(font, "face", ui->comboBox->currentText().toUtf8().constData());
    kiv_data_set_string(font, "style", "Regular");
    kiv_data_set_int(font, "size", 256);
    kiv_data_set_string(font, "flags", nullptr);
    kiv_data_set_obj(settings, "font", font);

    kiv_data_set_int(settings, "color1", ZQColorWidget::toEngineColor(textColour));
    kiv_data_set_int(settings, "color2", ZQColorWidget::toEngineColor(outlineColour));
    kiv_source_update(source, settings);
    kiv_data_release(font);
    kiv_data_release(settings);

    renameSource(QStringLiteral("文字: ") + text);
}

void SText::on_plainTextEdit_textChanged()
{
    updateSource();
}

void SText::on_comboBox_currentTextChanged(const QString &)
{
    updateSource();
}

void SText::writeSpeed(const char *key, int value)
{
    kiv_source_t *scroll = namedFilter(kScrollFilterName);
    if (!scroll)
        return;
    // Starting from the filter's current settings keeps the other axis: a horizontal value of 30
    // writes 30.0 to "speed_x" and leaves "speed_y" alone.
    kiv_data_t *speeds = kiv_source_get_settings(scroll);
    kiv_data_set_double(speeds, key, double(value));
    kiv_source_update(scroll, speeds);
    kiv_data_release(speeds);
    kiv_source_release(scroll);
}

void SText::on_hSpeedSlider_valueChanged(int value)
{
    ui->hSpeedSliderNum->setText(QString::number(value));
    writeSpeed("speed_x", value);
}

void SText::on_vSpeedSlider_valueChanged(int value)
{
    ui->vSpeedSliderNum->setText(QString::number(value));
    writeSpeed("speed_y", value);
}

void SText::onChooseColor(QColor colour)
{
    // updateSource() reads the colour from the field, not from the widget, so the field must be
    // set first.
    textColour = colour;
    updateSource();
}

void SText::onChooseBorderColor(QColor colour)
{
    outlineColour = colour;
    updateSource();
}

void SText::restoreSaved()
{
    ui->colorWidget->setCurrentColor(ZQColorWidget::fromEngineColor(savedColor1));
    ui->borderColorWidget->setCurrentColor(ZQColorWidget::fromEngineColor(savedColor2));
    // The colour fields are restored before the face and the text, whose change signals run
    // updateSource() and would otherwise write the edited colours again.
    textColour = ZQColorWidget::fromEngineColor(savedColor1);
    outlineColour = ZQColorWidget::fromEngineColor(savedColor2);
    const int faceIndex = ui->comboBox->findText(savedFace);
    if (faceIndex >= 0)
        ui->comboBox->setCurrentIndex(faceIndex);
    ui->plainTextEdit->setPlainText(savedText);
    ui->hSpeedSlider->setValue(int(savedSpeedX));
    ui->vSpeedSlider->setValue(int(savedSpeedY));
    // Covers the case where no face or text signal ran, as when the user changed nothing but a
    // colour.
    updateSource();
}

void SText::on_pushButtonOK_clicked()
{
    close();
}

void SText::on_pushButtonCancel_clicked()
{
    // A new source has no earlier state to return to, so its item is removed; an existing one gets
    // its old values back.
    if (isNew)
        removeAddedItem();
    else
        restoreSaved();
    close();
}

void SText::on_pushButtonClose_clicked()
{
    on_pushButtonCancel_clicked();
}
