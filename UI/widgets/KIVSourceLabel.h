#pragma once

#include <QLabel>

#include <kiv.h>

#include "kiv-holders.hpp"

// A label showing a source's name that follows the source's renames and
// tells when the source is removed or destroyed.
class KIVSourceLabel : public QLabel {
    Q_OBJECT

public:
    KIVSourceLabel(kiv_source_t *source, QWidget *parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void Renamed(const char *name);
    void Removed();
    void Destroyed();

private:
    static void SourceRenamed(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceDestroyed(void *data, calldata_t *params);

    KIVSignal renamedSignal;
    KIVSignal removedSignal;
    KIVSignal destroyedSignal;
};
