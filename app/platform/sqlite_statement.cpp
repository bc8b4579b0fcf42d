/*
 * Wraps one prepared statement on a connection. The bind calls set parameters and return the
 * statement for chaining. step and run execute it, reset readies it for reuse, and the column
 * getters read the current row. Every failing call goes through fail, which throws Error with the
 * step name, the connection's message and its extended code.
 */
#include "platform/sqlite_statement.h"

#include <sqlite3.h>

namespace tarvo::sqlite {

std::string lastError(sqlite3* db) {
    // A null connection means opening could not allocate one, so the message is supplied here.
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    // The length is passed, so the SQL need not end in a zero byte. On failure the constructor
    // throws.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &_statement, nullptr) !=
        SQLITE_OK) {
        fail("prepare");
    }
}

Statement::Statement(Statement&& other) noexcept : _db(other._db), _statement(other._statement) {
    // The moved-from object keeps a null statement, which its destructor finalizes as a no-op.
    other._statement = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(_statement);
}

void Statement::fail(const char* step) const {
    throw Error(step, lastError(_db),
                _db != nullptr ? sqlite3_extended_errcode(_db) : SQLITE_NOMEM);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) fail("bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(_statement, index, value) != SQLITE_OK) fail("bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    if (sqlite3_bind_text(_statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        fail("bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK) fail("bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<int>& value) {
    return value ? bind(index, std::int64_t{*value}) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

int Statement::parameterIndex(const char* name) const {
    const int index = sqlite3_bind_parameter_index(_statement, name);
    // Index 0 means the statement has no parameter of that name; the error then carries code 0.
    if (index == 0) throw Error("bind", std::string("no parameter ") + name);
    return index;
}

bool Statement::step() {
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // fail never returns, so no value follows it.
    fail("step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(_statement);
    // Bindings are cleared too, so parameters not bound again run as NULL.
    sqlite3_clear_bindings(_statement);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(_statement, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(_statement, column);
}

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(_statement, column);
    // A NULL column reads as an empty string; optionalText tells the two apart.
    if (!data) return {};
    // The byte count, read after the text, keeps any embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(_statement, column)));
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

}  // namespace tarvo::sqlite
