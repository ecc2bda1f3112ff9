/*
 * Gathers the volume strips of the main window into a scrolling dialog. Each showing fetches the
 * current strip list, moves the strips into the dialog's layout and sizes the scroll contents to
 * fit them. The strips are the main window's own widgets, not copies, so a change made on one acts
 * on the same object.
 */
#include "ZQMacSetting.h"

#include "KIVBasic.h"
#include "ZQVolumeControl.h"
#include "ui_ZQMacSetting.h"

#include <QScrollBar>

namespace {

// Used for both the row height and the total height; the two must agree for the rows to fit.
constexpr int kStripHeight = 78;
constexpr int kContentsPadding = 6;

const char *const kScrollBarStyle =
    "QScrollBar{width:8px;background:#ffffff;margin:8px,8px,0px,0px;border-radius:1px}"
    "QScrollBar::handle:vertical{width:8px;background:#dddddd; border-radius:3px;"
    "min-height:80;}"
    "QScrollBar::handle:vertical:hover{width:8px;background:rgba(125,126,128,100%); "
    "border-radius:3px;min-height:80;}"
    "QScrollBar::add-line:vertical{height:0px;width:0px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical{height:0px;width:0px;subcontrol-position:top;}"
    "QScrollBar::add-line:vertical:hover{height:0px;width:0px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical:hover{height:0px;width: 0px;subcontrol-position:top;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{"
    "background:rgba(0,0,0,0%);border-radius:3px;}";

// The window whose strips are shown: the owning main window, else the
// application's one.
KIVBasic *StripOwner(QWidget *parent)
{
    if (auto *main = qobject_cast<KIVBasic *>(parent))
        return main;
    return KIVBasic::Get();
}

} // namespace

ZQMacSetting::ZQMacSetting(QWidget *parent) : ZQBasicDialog(parent), ui(new Ui::ZQMacSetting)
{
    ui->setupUi(this);
    // Shown with show(), so the other windows take no input while it is up.
    setModal(true);
    ui->scrollArea->verticalScrollBar()->setStyleSheet(kScrollBarStyle);
}

ZQMacSetting::~ZQMacSetting()
{
    delete ui;
}

void ZQMacSetting::showEvent(QShowEvent *)
{
    KIVBasic *main = StripOwner(parentWidget());
    // Fetched anew at each showing, since strips may have come or gone; without a main window the
    // list is empty.
    volumes = main ? main->GetVolumeControls() : QList<ZQVolumeControl *>();

    const QString systemSound = tr("系统声音");
    for (ZQVolumeControl *strip : volumes) {
        strip->setFixedHeight(kStripHeight);
        const QString name = QString::fromUtf8(kiv_source_get_name(strip->GetSource()));
        // A strip from an earlier showing is still in the layout and must leave it before it takes
        // its new place.
        ui->verticalLayout_2->removeWidget(strip);
        if (name == systemSound)
            ui->verticalLayout_2->insertWidget(0, strip);
        else
            ui->verticalLayout_2->addWidget(strip);
        // Moving a widget to another parent hides it, so it has to be shown again.
        strip->show();
    }
    // Four strips give 78 * 4 + 6 = 318 pixels.
    ui->scrollAreaWidgetContents->setFixedHeight(kStripHeight * volumes.size() +
                                                 kContentsPadding);
}

void ZQMacSetting::on_pushButton_close_clicked()
{
    close();
}
