/*
 * Records log posts in memory and, while a database is attached, also as JSON rows in log_posts.
 * Posts are read back from memory alone, so rows already in the table at construction are not
 * loaded. _mutex guards both the list and the _db pointer.
 */
#include "tools/devserver/log_book.h"

#include "tools/devserver/json_writer.h"

namespace devserver {
namespace {

void WritePost(JsonWriter& json, const LogPost& post) {
    json->StartObject();
    json.Key("tag");
    json.String(post.tag);
    for (const auto& [name, value] : post.fields) {
        if (name == "tag") continue;  // the path's tag wins over a form field of the same name
        json.Key(name);
        json.String(value);
    }
    json->EndObject();
}

}  // namespace

LogBook::LogBook(Database* db) : _db(db) {
    if (_db == nullptr) return;
    auto lock = _db->Lock();
    _db->Exec(
        "CREATE TABLE IF NOT EXISTS log_posts ("
        "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),"
        "  tag TEXT NOT NULL,"
        "  post TEXT NOT NULL)");
}

void LogBook::Add(LogPost post) {
    // Taken before the database lock, as in Clear; code that took the two in the opposite order
    // could deadlock with this.
    std::lock_guard lock(_mutex);
    if (_db != nullptr) {
        JsonWriter json;
        WritePost(json, post);
        auto dbLock = _db->Lock();
        _db->Prepare("INSERT INTO log_posts (tag, post) VALUES (?, ?)").Bind(1, post.tag).Bind(2, json.Text()).Run();
    }
    // Comes after the insert, so an exception there leaves the list without the post.
    _posts.push_back(std::move(post));
}

std::vector<LogPost> LogBook::Posts() const {
    std::lock_guard lock(_mutex);
    return _posts;
}

void LogBook::Clear() {
    std::lock_guard lock(_mutex);
    if (_db != nullptr) {
        auto dbLock = _db->Lock();
        _db->Exec("DELETE FROM log_posts");
    }
    _posts.clear();
}

void LogBook::DetachDatabase() {
    // Waits for an Add or Clear in progress, so neither is still using the connection when this
    // returns.
    std::lock_guard lock(_mutex);
    _db = nullptr;
}

std::string LogBook::ToJson(const std::vector<LogPost>& posts) {
    JsonWriter json;
    json->StartArray();
    for (const auto& post : posts) WritePost(json, post);
    json->EndArray();
    return json.Text();
}

}  // namespace devserver
