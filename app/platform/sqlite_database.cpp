/*
 * Owns one SQLite connection and runs SQL that yields no rows. Transaction holds a Database with
 * BEGIN IMMEDIATE and rolls back in its destructor unless commit succeeded.
 */
#include "platform/sqlite_database.h"

#include "platform/sqlite_statement.h"

#include <sqlite3.h>

namespace tarvo::sqlite {

Database::Database(sqlite3* handle) : _handle(handle) {}

Database::~Database() {
    if (_handle != nullptr) sqlite3_close_v2(_handle);
}

std::shared_ptr<Database> Database::openInMemory() {
    sqlite3* handle = nullptr;
    const int opened =
        sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The owner exists before the result is checked, so a handle that SQLite returns even on
    // failure is still closed during unwinding.
    auto database = std::make_shared<Database>(handle);
    if (opened != SQLITE_OK) throw Error("open", lastError(handle), opened);
    return database;
}

void Database::execute(const char* sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(_handle, sql, nullptr, nullptr, &message);
    if (result == SQLITE_OK) return;
    const std::string detail = message != nullptr ? message : lastError(_handle);
    sqlite3_free(message);
    throw Error("execute", detail, sqlite3_extended_errcode(_handle));
}

Transaction::Transaction(Database& database) : _database(database) {
    _database.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // Called directly, not through execute, so the destructor never throws; the result is ignored.
    if (_open) sqlite3_exec(_database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // If COMMIT throws, _open stays true and the destructor rolls back.
    _database.execute("COMMIT");
    _open = false;
}

}  // namespace tarvo::sqlite
