/*
 * Fetches a text over http or https with libcurl, either directly through GetRemoteFile or on a
 * worker thread that reports through a signal. GetRemoteFile checks the address, builds headers
 * and options, runs the transfer and hands over the body only after a 2xx status. Curl's callbacks
 * collect body and header lines into local strings and poll the thread's interruption flag, which
 * is how the destructor of RemoteTextThread stops a running transfer.
 */
#include "RemoteTextThread.h"

#include "KIVApp.h"

#include <QUrl>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr long kMaxRedirects = 20;
const char *const kSignaturePrefix = "X-Signature: ";

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

bool IsWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") ||
                             url.scheme() == QLatin1String("https"));
}

CurlHeaders BuildHeaders(const char *contentType, const QStringList &extraHeaders)
{
    curl_slist *list = nullptr;
    const std::string agent = "User-Agent: kiv-basic " + KIVApp::GetVersionString();
    // curl_slist_append copies the string, so the temporaries used here may go away at once.
    list = curl_slist_append(list, agent.c_str());
    if (contentType && *contentType)
        list = curl_slist_append(list, (std::string("Content-Type: ") + contentType).c_str());
    for (const QString &line : extraHeaders)
        list = curl_slist_append(list, line.toUtf8().constData());
    return CurlHeaders(list, curl_slist_free_all);
}

size_t AppendBody(char *data, size_t size, size_t count, void *text)
{
    static_cast<std::string *>(text)->append(data, size * count);
    // Curl treats any other count as a write error and ends the transfer.
    return size * count;
}

// Curl passes one header line per call, without a closing zero. "X-Signature: abc\r\n" is stored
// as "X-Signature: abc", from which FindSignature cuts the 13-character prefix and returns "abc".
size_t StoreHeaderLine(char *data, size_t size, size_t count, void *lines)
{
    std::string line(data, size * count);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    auto *stored = static_cast<std::vector<std::string> *>(lines);
    // After a redirect only the final answer's headers count.
    if (line.compare(0, 5, "HTTP/") == 0)
        stored->clear();
    stored->push_back(line);
    return size * count;
}

// Lets the owner of a RemoteTextThread end a transfer that has no time limit.
int AbortWhenInterrupted(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Curl calls this on the thread that performs the transfer, so the current thread is the one
    // to ask. A nonzero answer aborts the transfer with an error.
    return QThread::currentThread()->isInterruptionRequested() ? 1 : 0;
}

void SetTransferOptions(CURL *curl, const char *url, bool https, curl_slist *headers,
                        char *errorBuffer, std::string *text, int timeoutSec)
{
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed, but never from https to plain http.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, text);
    // With zero or less, curl's default of no overall time limit stays.
    if (timeoutSec > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeoutSec));
    // Without ALPN, HTTP/2 is not negotiated over https. HTTP/2 sends header names in lower case,
    // which the case-sensitive comparison in FindSignature would not match.
    curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
    // Keeps curl from using signals for timeouts, which matters because transfers run on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Curl calls the progress function only when this is switched off; otherwise an interruption
    // would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenInterrupted);
}

std::string FindSignature(const std::vector<std::string> &headerLines, const std::string &current)
{
    const size_t prefixLength = strlen(kSignaturePrefix);
    for (const std::string &line : headerLines)
        if (line.compare(0, prefixLength, kSignaturePrefix) == 0)
            return line.substr(prefixLength);
    // Without such a header the caller's earlier value is kept.
    return current;
}

} // namespace

bool GetRemoteFile(const char *url, std::string &text, std::string &error, long *responseCode,
                   const char *contentType, const char *postData,
                   const QStringList &extraHeaders, std::string *signature, int timeoutSec)
{
    // Stays 0 when no HTTP answer arrives, which tells a failed connection from an error status.
    if (responseCode)
        *responseCode = 0;
    const QUrl address(QString::fromUtf8(url ? url : ""));
    if (!IsWebAddress(address)) {
        error = "Only http and https addresses can be fetched";
        return false;
    }

    // Declared before the handle, so that they outlive it.
    const CurlHeaders headers = BuildHeaders(contentType, extraHeaders);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    std::vector<std::string> headerLines;
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    // The error text is left untouched here; RemoteTextThread::run relies on it being empty and
    // then stays silent.
    if (!curl)
        return false;
    SetTransferOptions(curl.get(), url, address.scheme() == QLatin1String("https"),
                       headers.get(), errorBuffer, &body, timeoutSec);
    if (signature) {
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, StoreHeaderLine);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &headerLines);
    }
    // Curl does not copy this data, so it must live until the transfer ends, and it takes the
    // length up to the first zero byte. Null or empty data leaves the request a GET.
    if (postData && *postData)
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postData);

    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (responseCode)
        *responseCode = status;

    if (result != CURLE_OK) {
        // Curl does not fill the buffer for every error, so the general text for the code steps
        // in.
        error = *errorBuffer ? errorBuffer : curl_easy_strerror(result);
        return false;
    }
    // An error page is not the text asked for.
    if (status < 200 || status >= 300) {
        error = "HTTP status " + std::to_string(status);
        return false;
    }
    // Only now is the caller's text replaced; after a failure it still has its old content.
    text = body;
    if (signature)
        *signature = FindSignature(headerLines, *signature);
    return true;
}

RemoteTextThread::RemoteTextThread(std::string url_, std::string contentType_,
                                   std::string postData_, int timeoutSec_)
    : url(std::move(url_)),
      contentType(std::move(contentType_)),
      postData(std::move(postData_)),
      timeoutSec(timeoutSec_)
{
}

RemoteTextThread::~RemoteTextThread()
{
    // Ends a running transfer (see AbortWhenInterrupted) and waits, so that
    // nothing runs on a deleted thread object.
    requestInterruption();
    wait();
}

// Runs on the worker thread, so receivers living in other threads get the signal queued by
// default. They should test the second argument: an empty error means success, even when the
// fetched text is empty too.
void RemoteTextThread::run()
{
    std::string text, error;
    const bool ok = GetRemoteFile(url.c_str(), text, error, nullptr, contentType.c_str(),
                                  postData.c_str(), extraHeaders, nullptr, timeoutSec);
    // Nothing to report when no transfer could even be set up.
    if (isInterruptionRequested() || (!ok && error.empty()))
        return;
    if (ok)
        emit Result(QString::fromStdString(text), QString());
    else
        emit Result(QString(), QString::fromStdString(error));
}
