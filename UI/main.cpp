/*
 * Logs the version once a QApplication exists, then exits with 0.
 */
#include <QApplication>
#include <kiv.h>

#include "kiv-version.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    blog(LOG_INFO, "KIV Studio %s", KIVVersionString());
    return 0;
}
