#include "KIVSourceLabel.h"

KIVSourceLabel::KIVSourceLabel(kiv_source_t *source, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(QString::fromUtf8(kiv_source_get_name(source)), parent, flags)
{
    // A source name is user text, never markup.
    setTextFormat(Qt::PlainText);
    signal_handler_t *handler = kiv_source_get_signal_handler(source);
    renamedSignal = KIVSignal(handler, "rename", SourceRenamed, this);
    removedSignal = KIVSignal(handler, "remove", SourceRemoved, this);
    destroyedSignal = KIVSignal(handler, "destroy", SourceDestroyed, this);
}

void KIVSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
    auto *label = static_cast<KIVSourceLabel *>(data);
    const QByteArray name(calldata_string(params, "new_name"));
    // The engine's text lives only for this call, so the signal is emitted on
    // the label's thread with a copy that outlives every receiver.
    QMetaObject::invokeMethod(label, [label, name] {
        label->setText(QString::fromUtf8(name));
        emit label->Renamed(name.constData());
    });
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
