// Stand-ins for the maker's server: a small HTTP/1.1 server on 127.0.0.1,
// plain or TLS, that records each form post and answers from a script (or
// never answers). The TLS server's certificate is made at run time with the
// openssl command and trusted only by the configuration the tests hand to
// the posters; certificate checks stay on everywhere.
#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace pairsift::test {

// A self-signed certificate for 127.0.0.1 and its key.
class TestCertificate
{
public:
    // Runs openssl; false (with the reason) when it could not.
    [[nodiscard]] bool make(QString *error);

    [[nodiscard]] const QSslCertificate &certificate() const { return m_certificate; }
    [[nodiscard]] const QSslKey &key() const { return m_key; }
    // A client configuration that trusts this certificate and nothing else.
    [[nodiscard]] QSslConfiguration trustingOnlyThis() const;

private:
    QTemporaryDir m_folder;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header (name compared without case); empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    // The form body decoded back into "name=value" lines.
    [[nodiscard]] QStringList fields() const;
};

class LocalFormServer final : public QObject
{
    Q_OBJECT
public:
    // A plain server, or a TLS one when given a certificate.
    explicit LocalFormServer(const TestCertificate *certificate = nullptr);
    ~LocalFormServer() override;
    Q_DISABLE_COPY_MOVE(LocalFormServer)

    [[nodiscard]] bool listen();
    [[nodiscard]] quint16 port() const;
    // "127.0.0.1:<port>", what the deployment's server address would be.
    [[nodiscard]] QString serverAddress() const;

    // The answer to every post.
    int status = 200;
    QByteArray contentType = "text/html; charset=UTF-8";
    QByteArray replyBody;
    // false: accept, read and keep silent (no TLS handshake either when the
    // server is plain and spoken to in TLS).
    bool answers = true;
    // false: no Content-Length; the end of the connection ends the body.
    bool sendsLength = true;
    // Above 0: the answer goes out one byte every so many milliseconds.
    int trickleMs = 0;
    // Bytes of answers written so far, over all connections.
    qint64 bytesWritten = 0;

    QList<ReceivedRequest> requests;
    int connections = 0;
    // Connections that have ended since, closed by either side.
    int endedConnections = 0;

private:
    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, const QByteArray &answer);

    std::unique_ptr<QTcpServer> m_server;
};

} // namespace pairsift::test
