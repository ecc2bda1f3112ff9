#pragma once

#include <QString>

#include <kiv-defs.h>

class QFileDialog;
class QWidget;

// The file-open chooser of the source dialogs' browse buttons.
class SourceFileChooser {
public:
    // The chosen file, or an empty text when the user cancelled.
    static QString openFile(QWidget *parent, kiv_source_t *source, const char *property);
    // Start folder and the formats the source's path property accepts.
    static void Prepare(QFileDialog &dialog, kiv_source_t *source, const char *property);
};
