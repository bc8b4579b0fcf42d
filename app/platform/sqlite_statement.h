#pragma once

// One prepared SQLite statement, finalised on every path out. Every value reaches SQL through a
// bound parameter. No Qt here: the preferences store and the sandbox server share it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo::sqlite {

// A failed SQLite call: what() names the step ("prepare: ..."), detail() is SQLite's own text and
// code() its extended result code (SQLITE_FULL, SQLITE_BUSY, ...; 0 when not known), so callers
// can tell a full disk or a busy lock from other failures.
class Error : public std::runtime_error {
public:
    Error(const std::string& step, const std::string& detail, int code = 0)
        : std::runtime_error(step + ": " + detail), _detail(detail), _code(code) {}
    const std::string& detail() const { return _detail; }
    int code() const { return _code; }

private:
    std::string _detail;
    int _code;
};

// SQLite's message for the last failure on this connection.
std::string lastError(sqlite3* db);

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
    // Makes the statement ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    int parameterIndex(const char* name) const;
    [[noreturn]] void fail(const char* step) const;

    sqlite3* _db;
    sqlite3_stmt* _statement = nullptr;
};

}  // namespace tarvo::sqlite
