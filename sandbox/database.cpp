#include "sandbox/database.h"

#include <sqlite3.h>

namespace tarvo::sandbox {

Database::Database(const std::string& path, std::int64_t walSizeLimit) {
    // One connection is only ever used by one thread at a time, so SQLite's own locking of the
    // connection is not needed.
    if (sqlite3_open_v2(path.c_str(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = sqlite::lastError(_db);
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError("cannot open the database " + path, message);
    }
    sqlite3_busy_timeout(_db, 10000);
    // WAL lets readers go on while one writer commits; NORMAL is durable across a crash of the
    // process, which is all a sandbox needs.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    if (walSizeLimit >= 0) {
        execScript("PRAGMA journal_size_limit=" + std::to_string(walSizeLimit));
    }
}

Database::~Database() {
    sqlite3_close(_db);
}

void Database::execScript(std::string_view sql) {
    char* error = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError("exec", message);
    }
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(_db);
}

bool Database::inTransaction() const {
    return sqlite3_get_autocommit(_db) == 0;
}

void Database::setBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(_db, milliseconds);
}

bool Database::checkpointAndTruncate() {
    const auto checkpoint = [this](int mode, int* logFrames, int* copiedFrames) {
        const int result = sqlite3_wal_checkpoint_v2(_db, nullptr, mode, logFrames, copiedFrames);
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) return false;
        if (result != SQLITE_OK) throw DatabaseError("checkpoint", sqlite::lastError(_db));
        return true;
    };
    // A truncating checkpoint holds writers back while it waits for readers, so it is tried only
    // once a passive one (which never waits) found nothing left that a reader still needs.
    int logFrames = 0, copiedFrames = 0;
    if (!checkpoint(SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames)) return false;
    if (logFrames != copiedFrames) return false;
    return checkpoint(SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

Database::Transaction::Transaction(Database& db) : _db(db) {
    if (_db.inTransaction()) return;
    _db.execScript("BEGIN IMMEDIATE");
    _owner = true;
}

Database::Transaction::~Transaction() {
    if (_owner && !_done) {
        try {
            _db.execScript("ROLLBACK");
        } catch (...) {
        }
    }
}

void Database::Transaction::commit() {
    if (!_owner || _done) return;
    _db.execScript("COMMIT");
    _done = true;
}

ConnectionPool::ConnectionPool(std::string path, std::int64_t walSizeLimit)
    : _path(std::move(path)), _walSizeLimit(walSizeLimit) {}

ConnectionPool::Lease ConnectionPool::acquire() {
    {
        std::lock_guard lock(_mutex);
        if (!_idle.empty()) {
            auto db = std::move(_idle.back());
            _idle.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, std::make_unique<Database>(_path, _walSizeLimit));
}

ConnectionPool::Lease::~Lease() {
    if (!_db) return;
    // A connection goes back only without a transaction left open by a failure.
    if (_db->inTransaction()) {
        try {
            _db->execScript("ROLLBACK");
        } catch (...) {
            return;
        }
    }
    std::lock_guard lock(_pool->_mutex);
    _pool->_idle.push_back(std::move(_db));
}

}  // namespace tarvo::sandbox
