#include "platform/preferences_store.h"
#include "platform/platform_log.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

namespace {

constexpr int kBusyTimeoutMs = 5000;

QString sqliteMessage(sqlite3* db) {
    return db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sin memoria");
}

// Every failure of the file is a failure of the local storage, never of anything remote.
[[noreturn]] void fail(const QString& what, const QString& detail) {
    throw LocalStorageError(LocalStorageError::Cause::other,
                            QStringLiteral("%1 (%2)").arg(what, detail));
}

// A failure of SQLite itself: a full disk or a busy file says so.
[[noreturn]] void failSqlite(int code, const QString& what, const QString& detail) {
    throw LocalStorageError::fromSqlite(code, what, detail);
}

// Creates the file readable and writable by its owner only before SQLite opens it, and narrows
// an existing file to the same mode. SQLite gives its -wal and -shm files the mode of the
// database file, so they follow.
void prepareOwnerOnlyFile(const QString& path) {
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) fail(QStringLiteral("No se pudo abrir el archivo de preferencias"), path);
    const int changed = ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    if (changed != 0) fail(QStringLiteral("No se pudo proteger el archivo de preferencias"), path);
#else
    // The per-user application-data folder is already private to its user on Windows.
    Q_UNUSED(path);
#endif
}

void execute(
    sqlite3* db, const char* sql,
    const QString& failure = QStringLiteral("No se pudo preparar el archivo de preferencias")) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString detail = QString::fromUtf8(error != nullptr ? error : "error");
        sqlite3_free(error);
        failSqlite(sqlite3_extended_errcode(db), failure, detail);
    }
}

// Runs one statement through the shared wrapper and turns a SQLite failure into the store's
// own error, with the step's Spanish text and SQLite's detail.
template <typename Work>
auto withStatement(sqlite3* db, const char* sql, const QString& failure, Work work) {
    try {
        sqlite::Statement statement(db, sql);
        return work(statement);
    } catch (const sqlite::Error& error) {
        failSqlite(error.code(), failure, QString::fromStdString(error.detail()));
    }
}

}  // namespace

PreferencesStore::PreferencesStore(QString filePath) : _filePath(std::move(filePath)) {}

PreferencesStore::~PreferencesStore() {
    closeDatabase();
}

QString PreferencesStore::defaultFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("preferences.sqlite3"));
}

void PreferencesStore::closeDatabase() const {
    _connection.reset();
}

sqlite3* PreferencesStore::database() const {
    if (_connection) return _connection->handle();
    try {
        return openDatabase();
    } catch (const PreferencesError& error) {
        // Callers show a short message or fall back to the login; the cause goes to the log.
        qCWarning(platformLog).noquote() << "preferences store unusable:" << error.message();
        throw;
    }
}

sqlite3* PreferencesStore::openDatabase() const {
    const QString folder = QFileInfo(_filePath).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("No se pudo crear la carpeta de preferencias"), folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    prepareOwnerOnlyFile(_filePath);

    const QByteArray path = _filePath.toUtf8();
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned from here: closed on every path out unless it becomes the store's connection.
    auto connection = std::make_shared<sqlite::Database>(db);
    if (opened != SQLITE_OK)
        failSqlite(opened, QStringLiteral("No se pudo abrir el archivo de preferencias"),
                   sqliteMessage(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    execute(db, "PRAGMA journal_mode=WAL");
    execute(db, "PRAGMA synchronous=FULL");
    // A removed or replaced value is overwritten with zeros in its page (at no extra I/O), so
    // what the page still holds is only what is current.
    execute(db, "PRAGMA secure_delete=FAST");
    execute(db,
            "CREATE TABLE IF NOT EXISTS preferences ("
            " key TEXT PRIMARY KEY NOT NULL,"
            " value TEXT NOT NULL)");
    _connection = std::move(connection);
    return db;
}

bool PreferencesStore::holdsNothingYet() const {
    if (_connection || QFileInfo::exists(_filePath)) return false;
    // No file yet. Unless something that is not a folder stands in the way (then opening says
    // why), nothing is stored: a read creates nothing, the first write creates the file.
    QFileInfo folder(QFileInfo(_filePath).absolutePath());
    while (!folder.exists()) {
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath()) return true;
        folder = QFileInfo(parent);
    }
    return folder.isDir();
}

std::optional<QString> PreferencesStore::value(const QString& key) const {
    if (holdsNothingYet()) return std::nullopt;
    return withStatement(database(), "SELECT value FROM preferences WHERE key = ?1",
                         QStringLiteral("No se pudieron leer las preferencias"),
                         [&](sqlite::Statement& select) -> std::optional<QString> {
                             select.bind(1, key.toStdString());
                             if (!select.step()) return std::nullopt;
                             return QString::fromStdString(select.text(0));
                         });
}

void PreferencesStore::write(sqlite3* db, const KeyValueChange& change) {
    const QString failure = QStringLiteral("No se pudieron guardar las preferencias");
    if (change.value.has_value()) {
        withStatement(
            db,
            "INSERT INTO preferences (key, value) VALUES (?1, ?2)"
            " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            failure, [&](sqlite::Statement& upsert) {
                upsert.bind(1, change.key.toStdString()).bind(2, change.value->toStdString());
                upsert.run();
            });
    } else {
        withStatement(db, "DELETE FROM preferences WHERE key = ?1", failure,
                      [&](sqlite::Statement& erase) {
                          erase.bind(1, change.key.toStdString());
                          erase.run();
                      });
    }
}

void PreferencesStore::setValue(const QString& key, const QString& value) {
    write(database(), {key, value});
}

void PreferencesStore::remove(const QString& key) {
    write(database(), {key, std::nullopt});
}

template <typename Work>
void PreferencesStore::inTransaction(Work work) {
    const QString failure = QStringLiteral("No se pudieron guardar las preferencias");
    sqlite3* db = database();
    // IMMEDIATE takes the write lock at once, so the batch cannot fail half way on a busy lock
    // and no other connection writes between what the batch reads and what it writes.
    execute(db, "BEGIN IMMEDIATE", failure);
    try {
        work(db);
        execute(db, "COMMIT", failure);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void PreferencesStore::apply(const std::vector<KeyValueChange>& changes) {
    inTransaction([&](sqlite3* db) {
        for (const KeyValueChange& change : changes) write(db, change);
    });
}

void PreferencesStore::forgetReplacedValues() {
    // The pages written since the last checkpoint go into the file, and the journal, which still
    // holds their earlier versions, is emptied.
    execute(database(), "PRAGMA wal_checkpoint(TRUNCATE)",
            QStringLiteral("No se pudieron guardar las preferencias"));
}

void PreferencesStore::update(const QString& key, const ValueChange& change) {
    inTransaction([&](sqlite3* db) { write(db, {key, change(value(key))}); });
}

std::vector<QString> PreferencesStore::keysStartingWith(const QString& prefix) const {
    std::string low = prefix.toStdString();
    // Every key that begins with the prefix sorts at or after it and before the prefix with its
    // last byte raised by one (UTF-8 never holds 0xFF), so the key index answers the range.
    if (holdsNothingYet()) return {};
    std::string high = low;
    const bool bounded = !high.empty();
    if (bounded) high.back() = char(static_cast<unsigned char>(high.back()) + 1);
    return withStatement(database(),
                         bounded ? "SELECT key FROM preferences WHERE key >= ?1 AND key < ?2"
                                 : "SELECT key FROM preferences",
                         QStringLiteral("No se pudieron leer las preferencias"),
                         [&](sqlite::Statement& select) {
                             if (bounded) select.bind(1, low).bind(2, high);
                             std::vector<QString> keys;
                             while (select.step())
                                 keys.push_back(QString::fromStdString(select.text(0)));
                             return keys;
                         });
}

std::shared_ptr<sqlite::Database> PreferencesStore::tables() {
    database();
    return _connection;
}

}  // namespace tarvo
