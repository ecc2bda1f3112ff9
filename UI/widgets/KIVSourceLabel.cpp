#include "KIVSourceLabel.h"

#include <QMetaObject>

KIVSourceLabel::KIVSourceLabel(kiv_source_t *source, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(QString::fromUtf8(kiv_source_get_name(source)), parent, flags)
{
    signal_handler_t *handler = kiv_source_get_signal_handler(source);
    renamedSignal = KIVSignal(handler, "rename", SourceRenamed, this);
    removedSignal = KIVSignal(handler, "remove", SourceRemoved, this);
    destroyedSignal = KIVSignal(handler, "destroy", SourceDestroyed, this);
}

void KIVSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
    auto *label = static_cast<KIVSourceLabel *>(data);
    const char *name = calldata_string(params, "new_name");
    // The text changes on the window's thread; the name is copied for it.
    QMetaObject::invokeMethod(label, "setText", Q_ARG(QString, QString::fromUtf8(name)));
    emit label->Renamed(name);
}

void KIVSourceLabel::SourceRemoved(void *data, calldata_t *)
{
    emit static_cast<KIVSourceLabel *>(data)->Removed();
}

void KIVSourceLabel::SourceDestroyed(void *data, calldata_t *)
{
    auto *label = static_cast<KIVSourceLabel *>(data);
    emit label->Destroyed();
    label->destroyedSignal.Disconnect();
    label->removedSignal.Disconnect();
    label->renamedSignal.Disconnect();
}
