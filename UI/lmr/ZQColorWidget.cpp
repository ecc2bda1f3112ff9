/*
 * Ties ten fixed colours to radio buttons and reports a click on one through chooseColor; an
 * eleventh button asks QColorDialog instead. Button group ids link the two lists: id 0 is the
 * custom button and id n stands for presets[n - 1], so buttons and colours must stay in the same
 * order. setCurrentColor works the other way, from a colour to the checked button. Two static
 * converters translate between QColor and the engine's packed integer.
 */
#include "ZQColorWidget.h"
#include "ui_ZQColorWidget.h"

#include <QApplication>
#include <QColorDialog>
#include <QDebug>
#include <QDir>
#include <QTranslator>

#include <memory>

namespace {

// The toolkit's own Chinese texts, looked up in the application's data
// folder beside its binaries, never relative to the working folder.
QString qtTranslationFolder()
{
    return QDir(QCoreApplication::applicationDirPath() + "/../data/kiv-studio/locale").absolutePath() + "/";
}

} // namespace

ZQColorWidget::ZQColorWidget(QWidget *parent) : QWidget(parent), ui(new Ui::ZQColorWidget)
{
    ui->setupUi(this);
    ui->radioButton_1->setChecked(true);

    buttonGroup.setExclusive(true);
    buttonGroup.addButton(ui->radioButton_my, 0);
    const QList<QAbstractButton *> presetButtons = {ui->radioButton_1, ui->radioButton_2,
        ui->radioButton_3, ui->radioButton_4, ui->radioButton_5, ui->radioButton_6,
        ui->radioButton_7, ui->radioButton_8, ui->radioButton_9, ui->radioButton_10};
    // Ids start at 1 because 0 is taken by the custom button, which setCurrentColor uses as its
    // fallback.
    for (int i = 0; i < presetButtons.size(); i++)
        buttonGroup.addButton(presetButtons[i], i + 1);

    presets = {QColor(255, 255, 255), QColor(0, 0, 0), QColor(254, 0, 0), QColor(237, 105, 66),
        QColor(242, 145, 74), QColor(255, 241, 0), QColor(143, 195, 32), QColor(0, 153, 67),
        QColor(0, 160, 234), QColor(1, 104, 183)};
    currentColour = presets.first();
}

ZQColorWidget::~ZQColorWidget()
{
    delete ui;
}

void ZQColorWidget::setCurrentColor(QColor colour)
{
    currentColour = colour;
    // QColor's equality compares the colour model and all four channels.
    const int index = presets.indexOf(colour);
    // White is presets[0] and checks id 1; a colour outside the list gives index -1 and checks id
    // 0. setChecked does not raise clicked, so chooseColor is not emitted from here.
    QAbstractButton *button = buttonGroup.button(index < 0 ? 0 : index + 1);
    button->setChecked(true);
}

long long ZQColorWidget::toEngineColor(const QColor &colour)
{
    // The casts to uint32_t come before the shifts because an alpha of 255 shifted by 24 would
    // overflow a signed int. Opaque (237, 105, 66) packs to 0xFF4269ED, a positive number in the
    // long long.
    return (long long)((uint32_t)colour.red() | ((uint32_t)colour.green() << 8) |
                       ((uint32_t)colour.blue() << 16) | ((uint32_t)colour.alpha() << 24));
}

QColor ZQColorWidget::fromEngineColor(long long value)
{
    QColor colour;
    // Multiplying by 257 repeats the byte in both halves of 16 bits: 0xED becomes 0xEDED and 255
    // becomes 65535. QColor widens 8-bit channels the same way, so an unpacked preset still
    // compares equal in setCurrentColor.
    colour.setRgba64(QRgba64::fromRgba64(quint16((value & 0xff) * 257),
        quint16(((value >> 8) & 0xff) * 257), quint16(((value >> 16) & 0xff) * 257),
        quint16(((value >> 24) & 0xff) * 257)));
    return colour;
}

void ZQColorWidget::choosePreset(int index)
{
    currentColour = presets.at(index);
    emit chooseColor(currentColour);
}

void ZQColorWidget::on_radioButton_1_clicked() { choosePreset(0); }
void ZQColorWidget::on_radioButton_2_clicked() { choosePreset(1); }
void ZQColorWidget::on_radioButton_3_clicked() { choosePreset(2); }
void ZQColorWidget::on_radioButton_4_clicked() { choosePreset(3); }
void ZQColorWidget::on_radioButton_5_clicked() { choosePreset(4); }
void ZQColorWidget::on_radioButton_6_clicked() { choosePreset(5); }
void ZQColorWidget::on_radioButton_7_clicked() { choosePreset(6); }
void ZQColorWidget::on_radioButton_8_clicked() { choosePreset(7); }
void ZQColorWidget::on_radioButton_9_clicked() { choosePreset(8); }
void ZQColorWidget::on_radioButton_10_clicked() { choosePreset(9); }

void ZQColorWidget::on_radioButton_my_clicked()
{
    ui->radioButton_my->setChecked(true);

    // Installed only while the colour dialog is open; destroying it removes it.
    std::unique_ptr<QTranslator> translator(new QTranslator);
    if (translator->load("qt_zh_CN.qm", qtTranslationFolder(), "", ""))
        QApplication::installTranslator(translator.get());

    const QString title = QApplication::translate("ZQColorWidget", "Basic.PropertiesWindow.SelectColor");
    const QColor colour = QColorDialog::getColor(QColor(), this, title, QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour, and then nothing is emitted.
    if (!colour.isValid())
        return;

    emit chooseColor(colour);
    qDebug() << colour.name();
    qDebug() << toEngineColor(colour);
}
