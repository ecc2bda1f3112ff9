#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Prompt for one entry of an editable list, optionally with a file browser.
class EditableItemDialog : public QDialog {
    Q_OBJECT

public:
    EditableItemDialog(QWidget *parent, const QString &text, bool browse,
                       const char *filter = nullptr, const char *defaultFolder = nullptr);

    QString GetText() const;

private slots:
    void BrowseClicked();

private:
    QLineEdit *edit;
    QString filter;
    QString defaultFolder;
};
