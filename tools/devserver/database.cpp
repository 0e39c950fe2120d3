/*
 * Wraps one SQLite connection and its prepared statements so that each failure becomes a
 * std::runtime_error with SQLite's message. A Statement is prepared, bound, stepped and then read
 * column by column; its destructor finalizes it. Nothing here takes the mutex: callers hold
 * Database::Lock() around the whole sequence, including LastInsertId and Changes, which describe
 * the connection's latest write.
 */
#include "tools/devserver/database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace devserver {
namespace {

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr) != SQLITE_OK) {
        Fail(db, "sqlite prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK) Fail(_db, "sqlite bind");
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before Step()
    // runs.
    if (sqlite3_bind_text(_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(_db, "sqlite bind");
    }
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    if (sqlite3_bind_blob(_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(_db, "sqlite bind");
    }
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(_db, "sqlite step");
}

void Statement::Run() {
    while (Step()) {
    }
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

std::string Statement::Text(int column) const {
    // A NULL column gives a null pointer and becomes an empty string; the byte count keeps
    // embedded NULs.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(_stmt, column))) : std::string();
}

Database::Database(const std::string& path) : _inMemory(path.empty()) {
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves Lock() as the only
    // protection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(_inMemory ? ":memory:" : path.c_str(), &_db, flags, nullptr) != SQLITE_OK) {
        std::string message = "cannot open database " + path + ": " + (_db ? sqlite3_errmsg(_db) : "out of memory");
        sqlite3_close(_db);
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(_db, 5000);
    // The destructor does not run when a constructor throws, so the handle is closed here.
    try {
        // SQLite keeps this setting per connection, so it is made at each opening.
        Exec("PRAGMA foreign_keys = ON");
        if (!_inMemory) {
            Exec("PRAGMA journal_mode = WAL");
            Exec("PRAGMA synchronous = FULL");
        }
    } catch (...) {
        sqlite3_close(_db);
        throw;
    }
}

Database::~Database() {
    // Statements must be gone by now: sqlite3_close refuses while one is not finalized.
    sqlite3_close(_db);
}

void Database::Exec(std::string_view sql) {
    char* error = nullptr;
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    if (sqlite3_exec(_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = std::string("sqlite: ") + (error ? error : "error");
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(_db);
}

int Database::Changes() const {
    return sqlite3_changes(_db);
}

}  // namespace devserver
