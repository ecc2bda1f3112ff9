#pragma once

#include <QTextDocument>

// A text document that loads nothing: images, style sheets and any other
// resource named in its rich text, local or remote, are refused, so showing
// text from the network reads no file and makes no request. It is only shown,
// so it keeps no undo history.
class OfflineTextDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit OfflineTextDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
