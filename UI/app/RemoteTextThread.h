#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <string>

// One fetch of a text over HTTP(S) on its own thread, through libcurl; reports
// the body or an error through Result. Only http and https addresses are
// fetched, certificates are checked, a redirect never leads from https to
// http, and an answer other than 2xx is an error. Deleting the thread aborts
// a running fetch and waits for it, without a Result.
class RemoteTextThread : public QThread {
    Q_OBJECT

public:
    // A time-out of 0 sets no time limit.
    explicit RemoteTextThread(std::string url, std::string contentType = std::string(),
                              std::string postData = std::string(), int timeoutSec = 0);
    ~RemoteTextThread() override;

signals:
    void Result(const QString &text, const QString &error);

protected:
    void run() override;

private:
    std::string url;
    std::string contentType;
    std::string postData;
    QStringList extraHeaders;
    int timeoutSec;
};

// Blocking fetch with the same rules, on the calling thread (never the UI
// thread while it has to stay responsive). responseCode, when given, gets the
// HTTP status whatever the outcome (0 without an answer); signature, when
// given, gets the value of the answer's first "X-Signature: " line (matched
// exactly) and stays as it was without one.
bool GetRemoteFile(const char *url, std::string &text, std::string &error,
                   long *responseCode = nullptr, const char *contentType = nullptr,
                   const char *postData = nullptr, const QStringList &extraHeaders = {},
                   std::string *signature = nullptr, int timeoutSec = 0);
