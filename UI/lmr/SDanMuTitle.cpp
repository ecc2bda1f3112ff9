/*
 * Turns clicks and drags on a frameless bar into signals for its listeners, and keeps two settings
 * in the configuration. The bar's height doubles as the panel's state: getConfig expands it and
 * loads the settings, setConfig collapses it and stores them. Hiding or closing the bar also goes
 * through setConfig, so a changed slider is stored on those paths too. The button, slider and
 * check box slots are connected by name in setupUi.
 */
#include "SDanMuTitle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "UnitLogFile.h"
#include "ZQConfig.h"
#include "ui_SDanMuTitle.h"

static UnitLogFile SDanMuTitleUnitLog(UnitLogFile::defaultName());

namespace {

const char *kDanMuSection = "DanMu";
const char *kPenetrate = "isPenetrate";
const char *kTranslate = "TranslateValue";

} // namespace

SDanMuTitle::SDanMuTitle(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SDanMuTitle)
{
    // The button pictures live in the static UI library; make sure they are
    // linked in and registered.
    Q_INIT_RESOURCE(danmu);
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kCollapsedHeight);
    // getConfig sets the expanded height, so a new bar starts with its panel open and the first
    // click on pushButton_min stores and closes it.
    getConfig();
    ui->label->hide();
    ui->checkBox->hide();
}

SDanMuTitle::~SDanMuTitle()
{
    delete ui;
}

void SDanMuTitle::getConfig()
{
    setFixedHeight(kExpandedHeight);
    ui->checkBox->setChecked(gConfig.getConfigStr(kDanMuSection, kPenetrate) == "true");
    const QString opacity = gConfig.getConfigStr(kDanMuSection, kTranslate);
    // Text that is no number reads as 0, and the slider clamps to its range. A changed value runs
    // on_horizontalSlider_valueChanged, which passes the opacity on; setChecked above raises no
    // clicked signal, so that choice is not sent.
    ui->horizontalSlider->setValue(opacity.isEmpty() ? kDefaultOpacity : opacity.toInt());
}

void SDanMuTitle::setConfig()
{
    setFixedHeight(kCollapsedHeight);
    gConfig.setConfigStr(kDanMuSection, kPenetrate, ui->checkBox->isChecked() ? "true" : "false");
    gConfig.setConfigStr(kDanMuSection, kTranslate, QString::number(ui->horizontalSlider->value()));
}

void SDanMuTitle::on_pushButton_min_clicked()
{
    if (height() == kCollapsedHeight)
        getConfig();
    else
        setConfig();
}

void SDanMuTitle::on_pushButton_max_clicked()
{
    emit showMaxSignals();
    emit hideSignals();
    hide();
}

void SDanMuTitle::on_pushButton_close_clicked()
{
    // hide() leads to hideEvent, which emits this signal again, so a listener must accept it
    // twice.
    emit hideSignals();
    hide();
}

void SDanMuTitle::on_horizontalSlider_valueChanged(int value)
{
    ui->label_sliderValue->setText(QString::number(value) + "%");
    emit setTranslateSignals(value);
}

void SDanMuTitle::on_checkBox_clicked(bool checked)
{
    emit setPenetrateSignals(checked);
}

void SDanMuTitle::showEvent(QShowEvent *event)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        move(screens.first()->geometry().width() - width(), 0);
    QWidget::showEvent(event);
}

void SDanMuTitle::closeEvent(QCloseEvent *event)
{
    emit hideSignals();
    setConfig();
    event->accept();
}

void SDanMuTitle::hideEvent(QHideEvent *event)
{
    emit hideSignals();
    // Storing also collapses the bar, so it is 41 px high when next shown.
    setConfig();
    QWidget::hideEvent(event);
}

void SDanMuTitle::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        // Pressed at (1000, 20) with the bar at (900, 0), the offset is (100, 20); a move to
        // (1050, 70) then puts the corner at (950, 50).
        m_dragOffset = event->globalPos() - pos();
        m_dragging = true;
    }
    QWidget::mousePressEvent(event);
}

void SDanMuTitle::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint topLeft = (event->screenPos() - QPointF(m_dragOffset)).toPoint();
        move(topLeft);
        emit moveSignals(topLeft);
    }
    QWidget::mouseMoveEvent(event);
}

void SDanMuTitle::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

bool SDanMuTitle::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QWidget::nativeEvent(eventType, message, result);
}
