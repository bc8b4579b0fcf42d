#include "platform/preferences_store.h"
#include "platform/platform_log.h"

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

[[noreturn]] void fail(const QString& what, const QString& detail) {
    throw PreferencesError(QStringLiteral("%1 (%2)").arg(what, detail));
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
        fail(failure, detail);
    }
}

// One prepared statement, finalised on every path out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, const QString& failure) : _db(db), _failure(failure) {
        if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK)
            fail(_failure, sqliteMessage(db));
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            fail(_failure, sqliteMessage(_db));
    }

    // True while a row is available.
    bool step() {
        const int result = sqlite3_step(_statement);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        fail(_failure, sqliteMessage(_db));
    }

    QString textColumn(int index) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, index));
        const int size = sqlite3_column_bytes(_statement, index);
        return QString::fromUtf8(text, size);
    }

private:
    sqlite3* _db;
    QString _failure;
    sqlite3_stmt* _statement = nullptr;
};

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
    if (_db != nullptr) sqlite3_close_v2(_db);
    _db = nullptr;
}

sqlite3* PreferencesStore::database() const {
    if (_db != nullptr) return _db;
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
    const int opened = sqlite3_open_v2(path.constData(), &_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString detail = sqliteMessage(_db);
        closeDatabase();
        fail(QStringLiteral("No se pudo abrir el archivo de preferencias"), detail);
    }
    try {
        sqlite3_busy_timeout(_db, kBusyTimeoutMs);
        execute(_db, "PRAGMA journal_mode=WAL");
        execute(_db, "PRAGMA synchronous=FULL");
        execute(_db,
                "CREATE TABLE IF NOT EXISTS preferences ("
                " key TEXT PRIMARY KEY NOT NULL,"
                " value TEXT NOT NULL)");
    } catch (...) {
        closeDatabase();
        throw;
    }
    return _db;
}

std::optional<QString> PreferencesStore::value(const QString& key) const {
    const QString failure = QStringLiteral("No se pudieron leer las preferencias");
    Statement select(database(), "SELECT value FROM preferences WHERE key = ?1", failure);
    select.bind(1, key);
    if (!select.step()) return std::nullopt;
    return select.textColumn(0);
}

void PreferencesStore::write(sqlite3* db, const KeyValueChange& change) {
    const QString failure = QStringLiteral("No se pudieron guardar las preferencias");
    if (change.value.has_value()) {
        Statement upsert(db,
                         "INSERT INTO preferences (key, value) VALUES (?1, ?2)"
                         " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                         failure);
        upsert.bind(1, change.key);
        upsert.bind(2, *change.value);
        upsert.step();
    } else {
        Statement erase(db, "DELETE FROM preferences WHERE key = ?1", failure);
        erase.bind(1, change.key);
        erase.step();
    }
}

void PreferencesStore::setValue(const QString& key, const QString& value) {
    write(database(), {key, value});
}

void PreferencesStore::remove(const QString& key) {
    write(database(), {key, std::nullopt});
}

void PreferencesStore::apply(const std::vector<KeyValueChange>& changes) {
    const QString failure = QStringLiteral("No se pudieron guardar las preferencias");
    sqlite3* db = database();
    // IMMEDIATE takes the write lock at once, so the batch cannot fail half way on a busy lock.
    execute(db, "BEGIN IMMEDIATE", failure);
    try {
        for (const KeyValueChange& change : changes) write(db, change);
        execute(db, "COMMIT", failure);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace tarvo
