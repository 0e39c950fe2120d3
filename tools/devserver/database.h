#pragma once
// One SQLite connection shared by the account store and the log book, serialised by a mutex because
// the HTTP server answers on several threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, const void* data, size_t size);
    bool Step();  // true while a row is available
    void Run();   // steps to completion
    int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
};

class Database {
public:
    // An empty path opens a private in-memory database. Files use WAL with full syncs.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(_mutex); }
    void Exec(std::string_view sql);  // caller holds the lock
    Statement Prepare(std::string_view sql) { return Statement(_db, sql); }
    int64_t LastInsertId() const;
    int Changes() const;
    bool InMemory() const { return _inMemory; }

private:
    std::mutex _mutex;
    sqlite3* _db = nullptr;
    bool _inMemory;
};

}  // namespace devserver
