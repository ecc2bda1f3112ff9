#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

// Runs work() on the shared thread pool, so that reading a large platform
// answer never stalls the window, and hands its result to done() back on the
// main thread. When the context object is gone by then, done() is dropped.
// work() must not touch widgets or the context.
template <typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work, done] {
        auto result = work();
        // The application object lives on the main thread for the whole run;
        // the guard is only read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, result] {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}
