#pragma once

// SQLite connections for the sandbox. Every value reaches SQL through a bound parameter; the
// only literal SQL is the constant text written in this folder. Each request borrows its own
// connection from the pool, so requests never share one and never wait for each other except
// where SQLite itself serialises writers.

#include "platform/sqlite_statement.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tarvo::sandbox {

using DatabaseError = tarvo::sqlite::Error;
using Statement = tarvo::sqlite::Statement;

class Database {
public:
    // `walSizeLimit`: the size in bytes the write-ahead log is cut back to whenever it is reset
    // after a checkpoint (negative: no limit).
    explicit Database(const std::string& path, std::int64_t walSizeLimit = -1);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    Statement prepare(std::string_view sql) { return Statement(_db, sql); }

    template <typename... Args>
    Statement query(std::string_view sql, const Args&... args) {
        Statement statement(_db, sql);
        statement.bindAll(args...);
        return statement;
    }

    template <typename... Args>
    void run(std::string_view sql, const Args&... args) {
        query(sql, args...).run();
    }

    // The first column of the first row, or none when there is no row or it is null.
    template <typename... Args>
    std::optional<std::int64_t> scalarInteger(std::string_view sql, const Args&... args) {
        auto statement = query(sql, args...);
        if (!statement.step()) return std::nullopt;
        return statement.optionalInteger(0);
    }

    template <typename... Args>
    double scalarReal(std::string_view sql, const Args&... args) {
        auto statement = query(sql, args...);
        return statement.step() ? statement.real(0) : 0.0;
    }

    // Runs constant SQL text, possibly several statements (schema only).
    void execScript(std::string_view sql);

    std::int64_t lastInsertId() const;
    bool inTransaction() const;
    void setBusyTimeout(int milliseconds);
    // Copies the write-ahead log into the database without waiting for anyone and, when all of
    // it could be copied (no reader still needs an older state), empties the log file, waiting
    // at most the busy time-out for the readers and writer of the moment. False when the log
    // stays as it is for now.
    bool checkpointAndTruncate();

    // A write transaction that rolls back unless committed. Inside a transaction already open on
    // this connection it does nothing: the outer one decides.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        Transaction(const Transaction&) = delete;
        ~Transaction();
        void commit();

    private:
        Database& _db;
        bool _owner = false;
        bool _done = false;
    };

private:
    sqlite3* _db = nullptr;
};

// Connections to one file, handed out one per request and taken back afterwards. The pool
// grows to the number of requests that run at once (the server's worker threads).
class ConnectionPool {
public:
    explicit ConnectionPool(std::string path, std::int64_t walSizeLimit = -1);

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Database> db)
            : _pool(&pool), _db(std::move(db)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const { return *_db; }
        Database* operator->() const { return _db.get(); }

    private:
        ConnectionPool* _pool;
        std::unique_ptr<Database> _db;
    };

    Lease acquire();

private:
    std::string _path;
    std::int64_t _walSizeLimit;
    std::mutex _mutex;
    std::vector<std::unique_ptr<Database>> _idle;
};

}  // namespace tarvo::sandbox
