#pragma once

#include <QObject>

#include "kiv-holders.hpp"

class QWidget;

// Checks made before a live stream starts. Static operations only; the class
// exists for its translation context.
class UIValidation : public QObject {
    Q_OBJECT

public:
    // Results of StreamSettingsConfirmation.
    enum StreamSettingsAction { OpenSettings = 0, Cancel = 1, ContinueStream = 2 };

    // A stream may start from an empty scene.
    static bool NoSourcesConfirmation(QWidget *parent);

    // Whether the target has a server and, unless the service type is
    // "rtmp_custom", a stream key. Null texts count as absent.
    static bool StreamTargetComplete(const char *serviceType, const char *server, const char *key);

    // ContinueStream for a complete target; otherwise asks the user to bind
    // a live room first and returns OpenSettings.
    static int StreamSettingsConfirmation(
        QWidget *parent, const char *serviceType, const char *server, const char *key);
    // The same check on the service's type, server and key; no service
    // counts as a target without server.
    static int StreamSettingsConfirmation(QWidget *parent, KIVService service);

private:
    UIValidation() = delete;
};
