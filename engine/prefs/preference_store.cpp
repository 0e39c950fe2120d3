/*
 * Holds typed key/value preferences in memory and mirrors them to one SQLite table. Opening checks
 * the file and loads its rows into `values`, which then answers reads without touching the
 * database. Each change goes to `values` and is also noted in `pending`, which Save replays in one
 * transaction. DeleteAll is kept as a flag beside `pending` and replayed before it. Damage found
 * on the way surfaces as CorruptStore, the one error OpenRecovering handles by moving the file
 * away and opening a new one.
 */
#include "engine/prefs/preference_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>

#include "engine/core/log.h"

namespace engine::prefs {
namespace {

// The order of the alternatives is the type code kept in the file; never reorder.
using Value = std::variant<int32_t, float, std::string>;
constexpr int kSchemaVersion = 1;

// SQLite's message belongs to the latest call on the connection, so this must run before another
// call replaces it. Pass a null `db` when SQLite itself reported no error.
std::string Describe(const std::filesystem::path& file, std::string_view what, sqlite3* db) {
    std::string text = "preference store " + file.string() + ": " + std::string(what);
    if (db != nullptr) {
        text += ": ";
        text += sqlite3_errmsg(db);
    }
    return text;
}

// Declared before the statements so that it closes after they are finalized.
struct Connection {
    sqlite3* handle = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so this also cleans up after a
    // failed open. Closing null does nothing.
    ~Connection() { sqlite3_close_v2(handle); }
};

// Owns one prepared statement and finalizes it on every way out, exceptions included. Copying is
// barred because two owners would finalize the same statement twice.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(_stmt); }
    // A reference to the pointer, so that sqlite3_prepare_v2 can write the new statement straight
    // into its owner. Use it on an empty Statement only, as an earlier one would not be finalized.
    sqlite3_stmt*& Handle() { return _stmt; }
    sqlite3_stmt* operator->() const { return _stmt; }
    operator sqlite3_stmt*() const { return _stmt; }

private:
    sqlite3_stmt* _stmt = nullptr;
};

}  // namespace

struct PreferenceStore::Impl {
    std::filesystem::path file;
    Connection connection;
    // An alias, not a second handle: what Open stores through `db` is what Connection closes.
    sqlite3*& db = connection.handle;
    Statement upsert;
    Statement remove;
    // Everything a read can see: the saved state with the pending changes applied.
    std::map<std::string, Value, std::less<>> values;
    // Changes since the last Save, replayed in one transaction; nullopt marks a deleted key.
    std::map<std::string, std::optional<Value>, std::less<>> pending;
    bool pendingDeleteAll = false;

    // Extended codes carry the primary code in their low byte, so the mask catches every kind of
    // corruption: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff is 11, SQLITE_CORRUPT. A null `db`
    // means SQLite could not even create a handle, which says nothing about the file.
    [[noreturn]] void Fail(std::string_view what) const {
        const int code = db == nullptr ? SQLITE_OK : (sqlite3_extended_errcode(db) & 0xff);
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw CorruptStore(Describe(file, what, db));
        throw std::runtime_error(Describe(file, what, db));
    }

    void Exec(const char* sql, std::string_view what) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
    }

    void Prepare(Statement& statement, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement.Handle(), nullptr) != SQLITE_OK) Fail("preparing a statement");
    }

    void Open() {
        int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // SQLite reads the file lazily, so a file that is no database usually passes here and
        // fails at the first statement below.
        if (rc != SQLITE_OK) Fail("cannot open");
        sqlite3_extended_result_codes(db, 1);
        // Waits up to five seconds for another connection's lock before a call fails as busy.
        sqlite3_busy_timeout(db, 5000);

        // WAL plus a sync on every commit: a commit that returned is on disk, and a kill mid-commit
        // leaves the previous state, never a torn file.
        {
            Statement mode;
            Prepare(mode, "PRAGMA journal_mode=WAL");
            if (sqlite3_step(mode) != SQLITE_ROW) Fail("cannot switch to WAL journaling");
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
            if (text == nullptr || std::string_view(text) != "wal") Fail("the file system does not support WAL");
        }
        Exec("PRAGMA synchronous=FULL", "cannot set full synchronous mode");
        // A damaged page may sit anywhere; find it now rather than at the first save of the game.
        {
            Statement check;
            Prepare(check, "PRAGMA quick_check");
            if (sqlite3_step(check) != SQLITE_ROW) Fail("cannot check the file");
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            // The check reports damage as ordinary result rows, with no error code for Fail to
            // classify, hence the direct throw and the null `db`. Only the first problem found
            // goes into the message.
            if (text == nullptr || std::string_view(text) != "ok")
                throw CorruptStore(Describe(file, "damaged: " + std::string(text ? text : "no answer"), nullptr));
        }
        // `value` has no declared type, so SQLite stores what Write binds without converting it:
        // integer, real or blob.
        Exec(
            "CREATE TABLE IF NOT EXISTS preferences("
            "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID",
            "cannot create the table");
        Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), "cannot write the schema version");
        // Preparing resolves table names, so both statements must come after the table exists.
        Prepare(upsert, "INSERT OR REPLACE INTO preferences(key, type, value) VALUES(?1, ?2, ?3)");
        Prepare(remove, "DELETE FROM preferences WHERE key = ?1");
        Load();
    }

    void Load() {
        Statement select;
        Prepare(select, "SELECT key, type, value FROM preferences");
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            auto keyData = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            // The length comes from SQLite rather than from a terminator, so a key with a zero
            // byte inside is read whole.
            std::string key(keyData == nullptr ? "" : keyData, sqlite3_column_bytes(select, 0));
            switch (sqlite3_column_int(select, 1)) {
                case 0:
                    values[key] = static_cast<int32_t>(sqlite3_column_int64(select, 2));
                    break;
                case 1:
                    // SQLite keeps NaN as NULL.
                    values[key] = sqlite3_column_type(select, 2) == SQLITE_NULL
                                      ? std::numeric_limits<float>::quiet_NaN()
                                      : static_cast<float>(sqlite3_column_double(select, 2));
                    break;
                case 2: {
                    // A blob of length zero comes back as a null pointer, which must not reach the
                    // string constructor.
                    auto data = static_cast<const char*>(sqlite3_column_blob(select, 2));
                    values[key] = std::string(data == nullptr ? "" : data, sqlite3_column_bytes(select, 2));
                    break;
                }
                default:
                    break;  // a type from a newer build: invisible here, kept in the file
            }
        }
        // The loop ends on errors as well as at the last row. Without this test a half-read table
        // would pass for the full state.
        if (rc != SQLITE_DONE) Fail("cannot read");
    }

    // The new value replaces the old one whatever its type, in both maps. Setting a key to 5 and
    // then to 7 leaves a single pending entry, 7.
    void Set(std::string_view key, Value value) {
        values.insert_or_assign(std::string(key), value);
        pending.insert_or_assign(std::string(key), std::move(value));
    }

    // Gives null both for a missing key and for one of another type. The pointer leads into the
    // map, so copy the value before the key is changed or deleted.
    template <typename T>
    const T* Find(std::string_view key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : std::get_if<T>(&it->second);
    }

    void Write(std::string_view key, const std::optional<Value>& value) {
        sqlite3_stmt* stmt = value ? upsert : remove;
        // The two statements are reused for every key, and SQLite refuses new bindings on a
        // statement that was stepped but not reset.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (value) {
            // The variant index is the type code Load switches on: 0 for int32_t, 1 for float, 2
            // for string.
            sqlite3_bind_int(stmt, 2, static_cast<int>(value->index()));
            if (auto i = std::get_if<int32_t>(&*value)) {
                sqlite3_bind_int(stmt, 3, *i);
            } else if (auto f = std::get_if<float>(&*value)) {
                sqlite3_bind_double(stmt, 3, *f);
            } else {
                const auto& s = std::get<std::string>(*value);
                // A blob keeps the bytes exactly as given, whatever their encoding.
                sqlite3_bind_blob(stmt, 3, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        int rc = sqlite3_step(stmt);
        // Reset before any throw, so that no statement is left running when Save commits or rolls
        // back; `rc` already holds the outcome.
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) Fail("cannot write");
    }

    void Save() {
        if (pending.empty() && !pendingDeleteAll) return;
        // Takes the write lock up front, so a competing writer shows up here and not halfway
        // through. It stands outside the try because a failed BEGIN leaves nothing to roll back.
        Exec("BEGIN IMMEDIATE", "cannot begin a transaction");
        try {
            // Must precede the replay: DeleteAll empties `pending`, so whatever is there now was
            // changed afterwards. DeleteAll followed by SetInt("a", 1) ends with the single row a
            // = 1.
            if (pendingDeleteAll) Exec("DELETE FROM preferences", "cannot delete");
            for (const auto& [key, value] : pending) Write(key, value);
            Exec("COMMIT", "cannot commit");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;  // pending changes stay, so a later Save can try again
        }
        // Reached only after COMMIT succeeded.
        pending.clear();
        pendingDeleteAll = false;
    }
};

PreferenceStore::PreferenceStore(std::filesystem::path file) : _impl(std::make_unique<Impl>()) {
    _impl->file = std::move(file);
    // If this throws, `_impl` is still destroyed and the connection closed, so OpenRecovering can
    // rename a file this process no longer holds open. The destructor, and with it Save, does not
    // run.
    _impl->Open();
}

std::shared_ptr<PreferenceStore> PreferenceStore::OpenRecovering(const std::filesystem::path& file,
                                                                 std::filesystem::path* movedAside) {
    try {
        return std::make_shared<PreferenceStore>(file);
    } catch (const CorruptStore& e) {
        // The player would otherwise be locked out until someone deletes the file by hand. Keep the old
        // file (and its journal) for inspection and start afresh.
        const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        std::filesystem::path aside = file;
        aside += ".corrupt-" + std::to_string(stamp);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        if (ec) throw std::runtime_error(std::string(e.what()) + "; cannot move it aside: " + ec.message());
        // SQLite finds these files by the database's name plus the suffix, so they take the new
        // name too: a file ending in ".corrupt-1700000000" gets its log at
        // ".corrupt-1700000000-wal".
        for (const char* suffix : {"-wal", "-shm"}) {
            std::filesystem::path side = file;
            side += suffix;
            std::filesystem::path sideAside = aside;
            sideAside += suffix;
            if (std::filesystem::exists(side, ec)) std::filesystem::rename(side, sideAside, ec);
        }
        engine::Log::Warning(std::string(e.what()) + "; moved it aside to " + aside.string() +
                             " and started a new preference store");
        // Set before the second open, so the caller learns where the old file went even if that
        // open throws.
        if (movedAside != nullptr) *movedAside = aside;
        return std::make_shared<PreferenceStore>(file);
    }
}

// An exception leaving a destructor would end the process, so a failed save is logged instead.
// Call Save directly where the failure has to be handled.
PreferenceStore::~PreferenceStore() {
    try {
        _impl->Save();
    } catch (const std::exception& e) {
        Log::Error(std::string("unsaved preferences lost: ") + e.what());
    }
}

int32_t PreferenceStore::GetInt(std::string_view key, int32_t defaultValue) const {
    auto value = _impl->Find<int32_t>(key);
    return value ? *value : defaultValue;
}

float PreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
    auto value = _impl->Find<float>(key);
    return value ? *value : defaultValue;
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
    auto value = _impl->Find<std::string>(key);
    return value ? *value : std::string(defaultValue);
}

void PreferenceStore::SetInt(std::string_view key, int32_t value) {
    _impl->Set(key, value);
}
void PreferenceStore::SetFloat(std::string_view key, float value) {
    _impl->Set(key, value);
}
void PreferenceStore::SetString(std::string_view key, std::string_view value) {
    _impl->Set(key, std::string(value));
}

// True for a value of any loaded type: after SetInt("a", 1) this holds, yet GetFloat("a", 2) still
// returns 2.
bool PreferenceStore::HasKey(std::string_view key) const {
    return _impl->values.find(key) != _impl->values.end();
}

void PreferenceStore::DeleteKey(std::string_view key) {
    if (auto it = _impl->values.find(key); it != _impl->values.end()) _impl->values.erase(it);
    // Recorded even when unseen: the file may hold the key with a type this build does not read.
    _impl->pending.insert_or_assign(std::string(key), std::nullopt);
}

// Earlier pending changes are dropped because the wipe would undo them anyway. The rows stay in
// the file until the next Save.
void PreferenceStore::DeleteAll() {
    _impl->values.clear();
    _impl->pending.clear();
    _impl->pendingDeleteAll = true;
}

void PreferenceStore::Save() {
    _impl->Save();
}

const std::filesystem::path& PreferenceStore::File() const {
    return _impl->file;
}

namespace {
// Created on first use. If this slot holds the last reference at normal process exit, the store's
// destructor saves then.
std::shared_ptr<PreferenceStore>& DefaultSlot() {
    static std::shared_ptr<PreferenceStore> store;
    return store;
}
}  // namespace

// Replacing a store releases the previous one, which saves its pending changes if nobody else
// holds it.
void PreferenceStore::SetDefault(std::shared_ptr<PreferenceStore> store) {
    DefaultSlot() = std::move(store);
}

// The slot keeps the store alive, so do not hold the reference across a SetDefault.
PreferenceStore& PreferenceStore::Default() {
    auto& store = DefaultSlot();
    if (!store) throw std::logic_error("no default preference store has been set");
    return *store;
}

}  // namespace engine::prefs
