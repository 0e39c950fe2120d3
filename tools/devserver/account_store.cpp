/*
 * Keeps accounts, the login identities linked to them and their access tokens in an SQL database.
 * Login ids and tokens are stored only as SHA-256 digests; the plain token leaves in the
 * LoginGrant and cannot be read back. Login, Bind, Reset and HackLogin each take the database
 * lock, open a Transaction and commit at the end, so an early return or an exception undoes their
 * work. AccountOfToken, LoginTypes and Grant take no lock and run inside those operations.
 */
#include "tools/devserver/account_store.h"

#include "tools/devserver/crypto.h"

namespace devserver {
namespace {

constexpr size_t kTokenBytes = 16;  // 32 hexadecimal digits

// Rolls back on destruction unless Commit succeeded. Declare it after the lock, so that it is
// destroyed first and the rollback still runs under the lock. BEGIN IMMEDIATE claims the write
// lock at the start, so what an operation reads cannot be changed by another connection before it
// writes.
class Transaction {
public:
    explicit Transaction(Database& db) : _db(db) { _db.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!_done) {
            // An exception leaving a destructor would end the program, so a failed rollback is
            // swallowed.
            try {
                _db.Exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void Commit() {
        _db.Exec("COMMIT");
        // Set only after COMMIT has returned; if it throws, the destructor still rolls back.
        _done = true;
    }

private:
    Database& _db;
    bool _done = false;
};

}  // namespace

bool IsLoginType(int loginType) {
    return loginType >= 1 && loginType <= 5;
}

// Creates the tables when they do not exist, so opening an existing database keeps its data. The
// primary key of logins ties an identity to one account, while an account may have many
// identities.
AccountStore::AccountStore(Database& db) : _db(db) {
    auto lock = _db.Lock();
    // AUTOINCREMENT so that the id of a reset account is never handed to a new one.
    _db.Exec(
        "CREATE TABLE IF NOT EXISTS accounts ("
        "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "  admin INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS logins ("
        "  login_type INTEGER NOT NULL,"
        "  login_digest BLOB NOT NULL,"
        "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        "  PRIMARY KEY (login_type, login_digest));"
        "CREATE INDEX IF NOT EXISTS logins_by_account ON logins(account_id);"
        "CREATE TABLE IF NOT EXISTS tokens ("
        "  token_digest BLOB PRIMARY KEY,"
        "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE);"
        "CREATE INDEX IF NOT EXISTS tokens_by_account ON tokens(account_id);");
}

// Returns 0 for an unknown token. That cannot be mistaken for an account, since the generated ids
// start at 1.
int64_t AccountStore::AccountOfToken(std::string_view token) {
    const auto digest = Sha256(token);
    auto stmt = _db.Prepare("SELECT account_id FROM tokens WHERE token_digest = ?");
    stmt.BindBlob(1, digest.data(), digest.size());
    return stmt.Step() ? stmt.Int(0) : 0;
}

// An account can hold several identities of one type, hence DISTINCT. HackLogin relies on the
// ascending order when it takes the first type.
std::vector<int> AccountStore::LoginTypes(int64_t userId) {
    std::vector<int> types;
    auto stmt = _db.Prepare("SELECT DISTINCT login_type FROM logins WHERE account_id = ? ORDER BY login_type");
    stmt.Bind(1, userId);
    while (stmt.Step()) types.push_back(static_cast<int>(stmt.Int(0)));
    return types;
}

// Adds a token and leaves the older ones valid, so an account can be logged in from several
// places. The caller's transaction must commit before the grant is handed out, or its token will
// not be known.
LoginGrant AccountStore::Grant(int64_t userId, int loginType) {
    LoginGrant grant;
    grant.userId = userId;
    grant.token = RandomHex(kTokenBytes);
    grant.loginType = loginType;
    grant.authLoginTypes = LoginTypes(userId);
    grant.nickname = "Player" + std::to_string(userId);
    const auto digest = Sha256(grant.token);
    _db.Prepare("INSERT INTO tokens (token_digest, account_id) VALUES (?, ?)")
        .BindBlob(1, digest.data(), digest.size())
        .Bind(2, userId)
        .Run();
    return grant;
}

// The first login with an identity creates its account; later ones find the same account and only
// add a token.
LoginGrant AccountStore::Login(int loginType, std::string_view loginId) {
    const auto digest = Sha256(loginId);
    auto lock = _db.Lock();
    Transaction tx(_db);
    int64_t userId = 0;
    {
        auto find = _db.Prepare("SELECT account_id FROM logins WHERE login_type = ? AND login_digest = ?");
        find.Bind(1, loginType).BindBlob(2, digest.data(), digest.size());
        if (find.Step()) userId = find.Int(0);
    }
    if (userId == 0) {
        _db.Prepare("INSERT INTO accounts DEFAULT VALUES").Run();
        // Read this before the next insert: adding the logins row changes the last insert id.
        userId = _db.LastInsertId();
        _db.Prepare("INSERT INTO logins (login_type, login_digest, account_id) VALUES (?, ?, ?)")
            .Bind(1, loginType)
            .BindBlob(2, digest.data(), digest.size())
            .Bind(3, userId)
            .Run();
    }
    LoginGrant grant = Grant(userId, loginType);
    tx.Commit();
    return grant;
}

// Links another identity to the token's account. If the token belongs to account 7, an identity
// without an owner is added, one already owned by 7 is left as it is and still succeeds, and one
// owned by 9 gives kIdentityTaken.
BindOutcome AccountStore::Bind(std::string_view token, int loginType, std::string_view loginId) {
    const auto digest = Sha256(loginId);
    auto lock = _db.Lock();
    Transaction tx(_db);
    BindOutcome outcome;
    const int64_t userId = AccountOfToken(token);
    if (userId == 0) {
        outcome.result = result::kUnknownToken;
        return outcome;
    }
    int64_t owner = 0;
    {
        auto find = _db.Prepare("SELECT account_id FROM logins WHERE login_type = ? AND login_digest = ?");
        find.Bind(1, loginType).BindBlob(2, digest.data(), digest.size());
        if (find.Step()) owner = find.Int(0);
    }
    if (owner != 0 && owner != userId) {
        outcome.result = result::kIdentityTaken;
        return outcome;
    }
    if (owner == 0) {
        _db.Prepare("INSERT INTO logins (login_type, login_digest, account_id) VALUES (?, ?, ?)")
            .Bind(1, loginType)
            .BindBlob(2, digest.data(), digest.size())
            .Bind(3, userId)
            .Run();
    }
    outcome.authLoginTypes = LoginTypes(userId);
    tx.Commit();
    return outcome;
}

// Deletes the account along with every token it had, including the one passed in. Logging in again
// with the same identity then creates a new account with a new id.
int AccountStore::Reset(std::string_view token) {
    auto lock = _db.Lock();
    Transaction tx(_db);
    const int64_t userId = AccountOfToken(token);
    if (userId == 0) return result::kUnknownToken;
    // The links and tokens go with the account through ON DELETE CASCADE.
    _db.Prepare("DELETE FROM accounts WHERE id = ?").Bind(1, userId).Run();
    tx.Commit();
    return result::kOk;
}

// Gives an admin a token for another account. The admin check comes before the target lookup, so a
// caller who is not an admin gets kNotAllowed whether or not the target exists.
LoginGrant AccountStore::HackLogin(std::string_view token, int64_t targetUserId) {
    auto lock = _db.Lock();
    Transaction tx(_db);
    LoginGrant refused;
    const int64_t userId = AccountOfToken(token);
    if (userId == 0) {
        refused.result = result::kUnknownToken;
        return refused;
    }
    {
        auto admin = _db.Prepare("SELECT admin FROM accounts WHERE id = ?");
        admin.Bind(1, userId);
        if (!admin.Step() || admin.Int(0) == 0) {
            refused.result = result::kNotAllowed;
            return refused;
        }
    }
    {
        auto target = _db.Prepare("SELECT 1 FROM accounts WHERE id = ?");
        target.Bind(1, targetUserId);
        if (!target.Step()) {
            refused.result = result::kUnknownUser;
            return refused;
        }
    }
    const auto types = LoginTypes(targetUserId);
    // Reports the lowest linked type, so types {2, 5} give 2; 0 stands for an account without
    // logins.
    LoginGrant grant = Grant(targetUserId, types.empty() ? 0 : types.front());
    tx.Commit();
    return grant;
}

bool AccountStore::SetAdmin(int64_t userId, bool admin) {
    auto lock = _db.Lock();
    _db.Prepare("UPDATE accounts SET admin = ? WHERE id = ?").Bind(1, admin ? 1 : 0).Bind(2, userId).Run();
    // False means there is no such account. Setting the value it already has still counts as a
    // change. The lock is held until here, so no other write under it can alter the count.
    return _db.Changes() > 0;
}

}  // namespace devserver
