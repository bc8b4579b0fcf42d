#include "sandbox/database.h"

#include <QString>

#include <sqlite3.h>

namespace tarvo::sandbox {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// search_fold(text): lower case without accents, so "cafe" finds "Café" and "CAFE".
void searchFold(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const QString decomposed = QString::fromUtf8(text).normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) folded += c.toLower();
    }
    const QByteArray utf8 = folded.toUtf8();
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &_statement, nullptr) !=
        SQLITE_OK) {
        fail(db, "prepare");
    }
}

Statement::Statement(Statement&& other) noexcept : _db(other._db), _statement(other._statement) {
    other._statement = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(_statement);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(_statement, index, value) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text(_statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(_db, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

int Statement::parameterIndex(const char* name) const {
    const int index = sqlite3_bind_parameter_index(_statement, name);
    if (index == 0) throw DatabaseError(std::string("no parameter ") + name);
    return index;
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

bool Statement::step() {
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(_db, "step");
}

void Statement::run() {
    while (step()) {
    }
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
    if (!data) return {};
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

Database::Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError("cannot open the database " + path + ": " + message);
    }
    sqlite3_busy_timeout(_db, 5000);
    sqlite3_create_function(_db, "search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            &searchFold, nullptr, nullptr);
    // WAL keeps readers and the writer apart; NORMAL is durable across a crash of the process,
    // which is all a sandbox needs.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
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
        throw DatabaseError("exec: " + message);
    }
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(_db);
}

Database::Transaction::Transaction(Database& db) : _db(db) {
    _db.execScript("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
    if (!_done) {
        try {
            _db.execScript("ROLLBACK");
        } catch (...) {
        }
    }
}

void Database::Transaction::commit() {
    _db.execScript("COMMIT");
    _done = true;
}

}  // namespace tarvo::sandbox
