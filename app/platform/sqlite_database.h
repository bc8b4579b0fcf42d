#pragma once

// One open SQLite connection, closed when its last owner lets it go. The preferences store keeps
// its file open through one, and hands it to the tables that live in the same file, so a
// transaction begun by either covers the other's reads and writes too. No Qt here.

#include <memory>

struct sqlite3;

namespace tarvo::sqlite {

class Database {
public:
    // Takes ownership of an open connection.
    explicit Database(sqlite3* handle);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A private database in memory, gone with its last owner. Raises sqlite::Error.
    static std::shared_ptr<Database> openInMemory();

    sqlite3* handle() const { return _handle; }

    // Runs statements that yield no rows. Raises sqlite::Error with SQLite's result code.
    void execute(const char* sql);

private:
    sqlite3* _handle;
};

// BEGIN IMMEDIATE on construction (the write lock is taken at once, so nothing read inside can
// change before the commit), ROLLBACK on destruction unless commit() ran.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& _database;
    bool _open = true;
};

}  // namespace tarvo::sqlite
