#pragma once
// Posts received by the remote log intake, kept in memory and, with a database file, on disk.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devserver/database.h"
#include "tools/devserver/form.h"

namespace devserver {

struct LogPost {
    std::string tag;
    FormFields fields;  // as posted: LEVEL, Message, Stack_Trace, Device_Model, and anything else sent

    const std::string* Field(std::string_view name) const { return FindField(fields, name); }
};

class LogBook {
public:
    explicit LogBook(Database* db);  // null: memory only

    void Add(LogPost post);
    std::vector<LogPost> Posts() const;
    void Clear();
    // Keeps the posts in memory only, so that the book outlives the server's database connection.
    void DetachDatabase();

    // [{"tag":...,"LEVEL":...,...}, ...]
    static std::string ToJson(const std::vector<LogPost>& posts);

private:
    Database* _db;
    mutable std::mutex _mutex;
    std::vector<LogPost> _posts;
};

}  // namespace devserver
