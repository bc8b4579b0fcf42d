/*
 * Turns SQLite failures into LocalStorageError with Spanish messages, and gives KeyValueStore its
 * defaults: no listable keys, and an in-memory database opened on first use and cached.
 */
#include "platform/key_value_store.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"

#include <sqlite3.h>

namespace tarvo {

LocalStorageError::LocalStorageError(Cause cause, QString message)
    : PreferencesError(std::move(message)), _cause(cause) {}

LocalStorageError LocalStorageError::fromSqlite(int code, const QString& what,
                                                const QString& detail) {
    // Masking keeps the primary code of an extended one, so SQLITE_BUSY_SNAPSHOT (517) becomes 517
    // & 0xff = 5, SQLITE_BUSY.
    switch (code & 0xff) {
        case SQLITE_FULL:
            return {
                Cause::diskFull,
                QStringLiteral("No hay espacio en el disco para guardar los datos de TarvoPOS.")};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Cause::busy,
                    QStringLiteral("Otro programa tiene ocupado el archivo de datos de "
                                   "TarvoPOS. Intenta nuevamente.")};
        default:
            // An example is what "No se pudo abrir" and detail "disk I/O error", which give "No se
            // pudo abrir (disk I/O error)".
            return {Cause::other, QStringLiteral("%1 (%2)").arg(what, detail)};
    }
}

KeyValueStore::KeyValueStore() = default;
KeyValueStore::~KeyValueStore() = default;
KeyValueStore::KeyValueStore(KeyValueStore&&) noexcept = default;
KeyValueStore& KeyValueStore::operator=(KeyValueStore&&) noexcept = default;

std::vector<QString> KeyValueStore::keysStartingWith(const QString&) const {
    return {};
}

std::shared_ptr<sqlite::Database> KeyValueStore::tables() {
    // Every later call returns the same connection, so tables created on it persist.
    if (_memoryTables) return _memoryTables;
    try {
        _memoryTables = sqlite::Database::openInMemory();
    } catch (const sqlite::Error& error) {
        // A failed open leaves _memoryTables null, so the next call tries again.
        throw LocalStorageError::fromSqlite(
            error.code(), QStringLiteral("No se pudo abrir el almacenamiento local"),
            QString::fromStdString(error.detail()));
    }
    return _memoryTables;
}

}  // namespace tarvo
