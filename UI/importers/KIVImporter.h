#pragma once

#include <QDialog>

// The import-scene-collections window. For now a minimal window: it lists no
// importers yet and only closes; the opener refreshes the collection list
// afterwards, so collections written by later importers show up there.
class KIVImporter : public QDialog {
    Q_OBJECT

public:
    explicit KIVImporter(QWidget *parent);
};
