#pragma once

// An HTTPS server on loopback with a certificate made for the test: a fresh P-256 key and a
// self-signed certificate for "localhost" and 127.0.0.1. Each connection's request head goes to
// the test's handler, whose answer is written as it stands; an empty answer stalls.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace qb::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate make()
    {
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        const std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
        if (!key || !x509)
            throw std::runtime_error("no test key");
        X509_set_version(x509.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
        X509_set_pubkey(x509.get(), key.get());
        X509_NAME* name = X509_get_subject_name(x509.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(x509.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"),
                                         std::pair(NID_basic_constraints, "critical,CA:TRUE")}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(x509.get(), extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(x509.get(), key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("the test certificate could not be signed");
        return {QSslCertificate(pem([&](BIO* out) { return PEM_write_bio_X509(out, x509.get()); })),
                QSslKey(pem([&](BIO* out) {
                            return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                        }),
                        QSsl::Ec)};
    }

private:
    static QByteArray pem(const std::function<int(BIO*)>& write)
    {
        const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        if (write(out.get()) == 0)
            throw std::runtime_error("PEM");
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        return {data, static_cast<qsizetype>(size)};
    }
};

class TlsServer {
public:
    // The request head, up to its blank line; the raw answer, or empty to stall.
    using Handler = std::function<QByteArray(const QByteArray& head)>;

    explicit TlsServer(const TestCertificate& identity)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
        if (!server_.listen(QHostAddress::LocalHost))
            throw std::runtime_error("the test server cannot listen");
    }

    quint16 port() const { return server_.serverPort(); }
    QString base() const { return QStringLiteral("https://localhost:%1").arg(port()); }

    Handler handler;
    std::vector<QByteArray> requests;

private:
    void accept()
    {
        while (QTcpSocket* next = server_.nextPendingConnection()) {
            auto* socket = qobject_cast<QSslSocket*>(next);
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                pending_[socket] += socket->readAll();
                const QByteArray& seen = pending_[socket];
                const auto end = seen.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = seen.left(end);
                requests.push_back(head);
                const QByteArray answer = handler ? handler(head) : QByteArray();
                if (answer.isEmpty())
                    return; // stalls
                socket->write(answer);
                socket->disconnectFromHost();
            });
        }
    }

    QSslServer server_;
    std::map<QSslSocket*, QByteArray> pending_;
};

// An answer with status 200 and a content length.
inline QByteArray okay(const QByteArray& body, const QByteArray& type = "application/json")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace qb::test
