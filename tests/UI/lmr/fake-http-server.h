/*
 * Each accepted socket gathers its bytes in a buffer of its own until they form a whole request,
 * which is recorded, passed to the handler and answered. Signals and timers drive all of this, so
 * the owning thread's event loop has to run while a client waits. An answer that is sent ends its
 * connection, so a client needs a new one for its next request. The sockets are children of the
 * listening server and go with it, which keeps the pointers they hold to the fixture's counter
 * valid.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for the platform-client tests: records each
// request and answers by a handler, or never answers when the handler says so.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <sys/socket.h>

struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct FakeAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Ignored when `never` or `reset` is set, as both are handled before the delay.
    int delayMs = 0; // answer only after this delay
    bool never = false; // keep the connection open without answering
    bool reset = false; // drop the connection with a reset instead of answering
    // Send this many blanks as the body, a chunk at a time as the peer reads,
    // so that a huge answer costs the server little memory.
    qint64 streamedBlanks = 0;
    // Send the body (and the blanks) in chunks without announcing a length.
    bool chunked = false;
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeAnswer(const FakeRequest &)>;

    explicit FakeHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // base() reports the one chosen.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QString("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    const QList<FakeRequest> &requests() const { return m_requests; }
    int connections() const { return m_connections; }
    // Blanks handed to the sockets so far, over all answers.
    qint64 streamedBytes() const { return m_streamed; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(&m_server);
            // Lives as long as the socket, since a request may arrive over several readyRead
            // signals; the destroyed handler frees it.
            auto *buffer = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, buffer] {
                buffer->append(socket->readAll());
                FakeRequest request;
                if (parse(*buffer, &request)) {
                    buffer->clear();
                    // Recorded before the handler runs, so a handler that looks at requests()
                    // already finds the current one there.
                    m_requests.append(request);
                    respond(socket, m_handler(request), &m_streamed);
                }
            });
            // Deletion waits for the event loop because a reset can emit disconnected while the
            // socket's own readyRead handler is still running.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Returns false until the head and the announced body are both complete, and is then called
    // again with the longer buffer. For "POST /a HTTP/1.1" with the one header "Content-Length:
    // 5", the blank line is found at 35, the body starts at 39, and 44 bytes are needed.
    static bool parse(const QByteArray &data, FakeRequest *request)
    {
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request->method = first.value(0);
        request->path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request->headers.insert(
                    lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or non-numeric length counts as 0, so the request is complete at its blank
        // line.
        const int length = request->headers.value("content-length", "0").toInt();
        if (data.size() < end + 4 + length)
            return false;
        request->body = data.mid(end + 4, length);
        return true;
    }

    static void resetConnection(QTcpSocket *socket)
    {
        // A zero linger time makes closing send a reset rather than an orderly end.
        const linger abortive{1, 0};
        // Must come before abort(), after which the socket has no descriptor to set the option on.
        setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof(abortive));
        socket->abort();
    }

    static QByteArray chunk(const QByteArray &data, bool chunked)
    {
        if (!chunked)
            return data;
        // The size line is hexadecimal: 10 bytes are announced as "a", a full 65536-byte piece as
        // "10000".
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    static void streamBlanks(QTcpSocket *socket, qint64 total, bool chunked, qint64 *streamed)
    {
        // On the heap because the count must outlast this call: every later bytesWritten signal
        // continues from it.
        auto *left = new qint64(total);
        QObject::connect(socket, &QObject::destroyed, [left] { delete left; });
        auto more = [socket, left, chunked, streamed] {
            constexpr qint64 kChunk = 64 * 1024;
            // Refills only while under 256 KiB wait unsent, so a slow reader holds the sending
            // back. A total of 150000 goes out as 65536, 65536 and 18928.
            while (*left > 0 && socket->bytesToWrite() < 4 * kChunk) {
                const qint64 size = qMin(kChunk, *left);
                socket->write(chunk(QByteArray(int(size), ' '), chunked));
                *left -= size;
                *streamed += size;
                if (*left == 0 && chunked)
                    socket->write("0\r\n\r\n");
            }
            // Closes only after the pending bytes have been written.
            if (*left == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    static void respond(QTcpSocket *socket, const FakeAnswer &answer, qint64 *streamed)
    {
        if (answer.never)
            return;
        if (answer.reset) {
            resetConnection(socket);
            return;
        }
        QPointer<QTcpSocket> guarded(socket);
        // Captures the answer by value, since a delayed call runs after respond() and its argument
        // are gone.
        auto write = [guarded, answer, streamed] {
            if (!guarded)
                return;
            QByteArray out
                = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + answer.reason + "\r\n";
            for (const auto &header : answer.headers)
                out += header.first + ": " + header.second + "\r\n";
            if (answer.chunked)
                out += "Transfer-Encoding: chunked\r\n";
            else
                out += "Content-Length: "
                       + QByteArray::number(answer.body.size() + answer.streamedBlanks) + "\r\n";
            out += "Connection: close\r\n\r\n";
            // An empty body is skipped because a chunk of size 0 would end a chunked answer before
            // its blanks.
            if (!answer.body.isEmpty())
                out += chunk(answer.body, answer.chunked);
            guarded->write(out);
            if (answer.streamedBlanks > 0) {
                streamBlanks(guarded, answer.streamedBlanks, answer.chunked, streamed);
            } else {
                if (answer.chunked)
                    guarded->write("0\r\n\r\n");
                guarded->disconnectFromHost();
            }
        };
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, socket, write);
        else
            write();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<FakeRequest> m_requests;
    int m_connections = 0;
    qint64 m_streamed = 0;
};
