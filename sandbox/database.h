#pragma once

// A thin layer over one SQLite connection. Every value reaches SQL through a bound parameter;
// the only literal SQL is the constant text written in this folder.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo::sandbox {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullptr_t);
    // Null when empty. Out of line on purpose: inlined, GCC 12 reports optionals built by a
    // conditional as maybe-uninitialized.
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind(int index, const std::optional<int>& value);
    Statement& bind(int index, const std::optional<double>& value);
    Statement& bind(int index, const std::optional<std::string>& value);

    // Binds a named parameter (":name").
    template <typename T>
    Statement& bind(const char* name, const T& value) {
        return bind(parameterIndex(name), value);
    }

    // Binds the arguments to the parameters 1, 2, ... in order.
    template <typename... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that yields no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    int parameterIndex(const char* name) const;

    sqlite3* _db;
    sqlite3_stmt* _statement = nullptr;
};

class Database {
public:
    explicit Database(const std::string& path);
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

    // A write transaction that rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        Transaction(const Transaction&) = delete;
        ~Transaction();
        void commit();

    private:
        Database& _db;
        bool _done = false;
    };

private:
    sqlite3* _db = nullptr;
};

}  // namespace tarvo::sandbox
