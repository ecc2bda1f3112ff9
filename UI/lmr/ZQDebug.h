#pragma once

#include <QDateTime>
#include <QDebug>

// The maker's debug line: local time, source file, function, "():", line and
// the message items, on the toolkit's debug output only (never the log file).
#define ZQDEBUG(...)                                                                               \
    (qDebug() << QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") << __FILE__      \
              << __FUNCTION__ << "():" << __LINE__ << __VA_ARGS__)
