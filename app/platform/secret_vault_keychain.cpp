// The Secret Service of the desktop through qtkeychain: the module tarvo_secret_service (built
// only where CMake finds qtkeychain), loaded by the app when a secret is first stored or read.

#include "platform/platform_log.h"
#include "platform/secret_vault_module.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorothread.h>
#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>

namespace tarvo {

namespace {

using namespace std::chrono_literals;

const QString kServiceName = QStringLiteral("TarvoPOS");
const QString kSecretServiceBusName = QStringLiteral("org.freedesktop.secrets");

// A bus that takes longer than this to answer has no usable Secret Service.
constexpr int kProbeTimeoutMs = 3000;
// A locked keyring may ask the user to unlock it; a POS does not wait for that for long, and the
// secret then goes to the preferences file.
constexpr auto kJobTimeout = 20s;

// Whether a Secret Service owns its name on the session bus. Blocking: run on a worker thread.
bool secretServiceRunning() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // libdbus's own default address; without it there is no session bus to ask.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))) return false;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kSecretServiceBusName;
    const QDBusMessage answer = bus.call(ask, QDBus::Block, kProbeTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().constFirst().toBool();
}

// Runs a job to its end and gives its error code (NoError for a success); the caller reads what
// it needs and deletes the job. None when the Secret Service gave no answer within kJobTimeout:
// the job then deletes itself whenever it ends, and the caller must not touch it.
QCoro::Task<std::optional<QKeychain::Error>> finish(QKeychain::Job* job, const char* what) {
    job->setAutoDelete(false);
    auto done = qCoro(job, &QKeychain::Job::finished, kJobTimeout);
    job->start();
    const auto finished = co_await std::move(done);
    if (!finished.has_value()) {
        qCWarning(platformLog) << "secrets:" << what << "got no answer from the Secret Service";
        job->setAutoDelete(true);
        co_return std::nullopt;
    }
    const QKeychain::Error error = job->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        // qtkeychain's texts name the failure, never the secret.
        qCWarning(platformLog).noquote() << "secrets:" << what << "failed:" << job->errorString();
    }
    co_return error;
}

class SecretServiceVault final : public SecretVault {
public:
    QCoro::Task<bool> available() override {
        const auto self = shared_from_this();
        if (_answer.has_value()) co_return *_answer;
        auto running = std::make_shared<std::atomic<bool>>(false);
        QThread* worker = QThread::create([running] { *running = secretServiceRunning(); });
        worker->start();
        auto ended = qCoro(worker).waitForFinished();
        co_await std::move(ended);
        worker->wait();
        delete worker;
        if (!_answer.has_value()) {
            _answer = running->load();
            if (*_answer) {
                qCInfo(platformLog) << "secrets: the session token is kept in the desktop's "
                                       "Secret Service";
            } else {
                qCInfo(platformLog) << "secrets: no Secret Service on the session bus; the "
                                       "session token stays in the owner-only preferences file";
            }
        }
        co_return *_answer;
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        auto* job = new QKeychain::WritePasswordJob(kServiceName);
        job->setKey(key);
        job->setTextData(secret);
        auto done = finish(job, "storing a secret");
        const auto error = co_await std::move(done);
        if (!error.has_value()) co_return false;
        job->deleteLater();
        co_return *error == QKeychain::NoError;
    }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto* job = new QKeychain::ReadPasswordJob(kServiceName);
        job->setKey(key);
        auto done = finish(job, "reading a secret");
        const auto error = co_await std::move(done);
        if (!error.has_value()) co_return std::nullopt;
        job->deleteLater();
        if (*error != QKeychain::NoError) co_return std::nullopt;
        co_return job->textData();
    }

    QCoro::Task<bool> remove(QString key) override {
        auto* job = new QKeychain::DeletePasswordJob(kServiceName);
        job->setKey(key);
        auto done = finish(job, "removing a secret");
        const auto error = co_await std::move(done);
        if (!error.has_value()) co_return false;
        job->deleteLater();
        co_return *error == QKeychain::NoError || *error == QKeychain::EntryNotFound;
    }

private:
    std::optional<bool> _answer;
};

// The module's root object.
class SecretServiceModule : public QObject, public SecretVaultModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TARVO_SECRET_VAULT_MODULE_IID)
    Q_INTERFACES(tarvo::SecretVaultModule)

public:
    std::shared_ptr<SecretVault> createVault() override {
        return std::make_shared<SecretServiceVault>();
    }
};

}  // namespace

}  // namespace tarvo

#include "secret_vault_keychain.moc"
