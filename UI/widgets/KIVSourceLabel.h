#pragma once

#include <QLabel>

#include "kiv-holders.hpp"

// A label showing an engine source's name that follows its renames and tells
// when the source is removed or destroyed.
class KIVSourceLabel : public QLabel {
    Q_OBJECT

public:
    explicit KIVSourceLabel(kiv_source_t *source, QWidget *parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void Renamed(const char *name);
    void Removed();
    void Destroyed();

private:
    static void SourceRenamed(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceDestroyed(void *data, calldata_t *params);

    // Destroyed in reverse order: the "destroy" connection goes first, which
    // waits for a running destroy callback before the other two are touched.
    KIVSignal renamedSignal;
    KIVSignal removedSignal;
    KIVSignal destroyedSignal;
};
