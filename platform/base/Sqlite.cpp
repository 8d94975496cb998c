/*
 * Wraps SQLite connections, statements and transactions in owning objects and turns failing result
 * codes into SqliteError. A connection prepares statements either for the caller to own or for its
 * cache, which lends them out reset; the caller then binds, steps and reads columns. A move leaves
 * null handles in its source, so a handle is released once. A transaction sends its BEGIN, COMMIT
 * and ROLLBACK through the connection's Exec and keeps a reference to it, so the connection object
 * must outlive the transaction.
 */
#include "platform/base/Sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

namespace kal {
namespace {

int OpenFlags(SqliteDb::Mode mode) {
    switch (mode) {
        case SqliteDb::Mode::ReadWrite:
            return SQLITE_OPEN_READWRITE;
        case SqliteDb::Mode::ReadOnly:
            return SQLITE_OPEN_READONLY;
        case SqliteDb::Mode::ReadWriteCreate:
            break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

// SQLite takes the length as an int and reads a negative one as "up to the terminating zero", so a
// size that does not fit must be refused before the cast.
int SqlLength(std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        throw SqliteError(SQLITE_TOOBIG, "SQL text too long");
    }
    return static_cast<int>(sql.size());
}

// Without a handle there is no connection to ask for its last message, so the general text for the
// code is used.
std::string ErrorText(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

}  // namespace

SqliteError::SqliteError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

// Comparing the low byte lets extended codes count too: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, which is SQLITE_BUSY.
bool SqliteError::IsBusy() const {
    return PrimaryCode() == SQLITE_BUSY || PrimaryCode() == SQLITE_LOCKED;
}

bool SqliteError::IsDamaged() const {
    return PrimaryCode() == SQLITE_NOTADB || PrimaryCode() == SQLITE_CORRUPT;
}

// --- SqliteStatement ---

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far would leak if it were overwritten; finalizing a null one does
        // nothing.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

// The code and text come from the connection's last error, so this must run before another call on
// the same connection replaces them.
void SqliteStatement::Check(int rc) const {
    if (rc != SQLITE_OK) throw SqliteError(sqlite3_extended_errcode(db_), ErrorText(db_, rc));
}

SqliteStatement& SqliteStatement::BindInt64(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
    Check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw SqliteError(SQLITE_TOOBIG, "text value too long");
    }
    // An empty view may carry a null pointer, which SQLite would store as NULL.
    const char* data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // before Step runs.
    Check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    Check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Leave the statement ready for another run; the error is already taken.
    const int code = sqlite3_extended_errcode(db_);
    std::string message = ErrorText(db_, rc);
    sqlite3_reset(stmt_);
    throw SqliteError(code, message);
}

void SqliteStatement::Run() {
    while (Step()) {
    }
}

// Resetting alone would keep the bound values, hence the second call. The result of sqlite3_reset
// is not checked, since it only repeats the error of the last step.
void SqliteStatement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::Int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SqliteStatement::Text(int column) const {
    // The order matters: sqlite3_column_text may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted text. A NULL column gives a null pointer and
    // ends up as an empty string, so ask IsNull to tell the two apart.
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!text || size <= 0) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

// --- SqliteCachedStatement ---

SqliteCachedStatement::SqliteCachedStatement(SqliteStatement& statement) : statement_(statement) {
    statement_.Reset();
}

SqliteCachedStatement::~SqliteCachedStatement() { statement_.Reset(); }

// --- SqliteDb ---

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

SqliteDb::~SqliteDb() { Close(); }

SqliteDb SqliteDb::Open(const std::filesystem::path& file, Mode mode) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, OpenFlags(mode), nullptr);
    SqliteDb owner(db);  // SQLite hands out a handle even when the open fails
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        throw SqliteError(code, ErrorText(db, rc));
    }
    sqlite3_extended_result_codes(db, 1);
    return owner;
}

void SqliteDb::Close() {
    // Statements are owned by their callers and finalized before the connection goes;
    // sqlite3_close_v2 defers the close until the last one is gone if one is not.
    cache_.clear();
    // Clearing the member in the same step makes a second Close, or the destructor after it, do
    // nothing.
    if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

void SqliteDb::Check(int rc) const {
    if (rc != SQLITE_OK) throw SqliteError(sqlite3_extended_errcode(db_), ErrorText(db_, rc));
}

void SqliteDb::SetBusyTimeout(int milliseconds) { Check(sqlite3_busy_timeout(db_, milliseconds)); }

void SqliteDb::Exec(std::string_view sql) {
    // Exec takes zero-terminated text; the callers' SQL is constant, so a copy costs nothing.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    // The message belongs to SQLite's allocator, so it is copied before it is freed and the throw
    // comes last.
    std::string what = message ? message : ErrorText(db_, rc);
    sqlite3_free(message);
    throw SqliteError(sqlite3_extended_errcode(db_), what);
}

// Only the first statement in the text is compiled; the null tail argument means that whatever
// follows it is not reported.
SqliteStatement SqliteDb::Prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), SqlLength(sql), &stmt, nullptr);
    SqliteStatement owner(db_, stmt);
    Check(rc);
    // Text holding only blanks or comments compiles without an error but yields no statement.
    if (!stmt) throw SqliteError(SQLITE_MISUSE, "empty SQL text");
    return owner;
}

SqliteCachedStatement SqliteDb::Cached(std::string_view sql) {
    auto it = cache_.find(sql);
    // Prepare runs before anything is inserted, so SQL that fails to compile leaves no entry
    // behind and is tried again on the next call.
    if (it == cache_.end()) it = cache_.emplace(std::string(sql), Prepare(sql)).first;
    return SqliteCachedStatement(it->second);
}

std::int64_t SqliteDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int SqliteDb::Changes() const { return sqlite3_changes(db_); }

// --- SqliteTransaction ---

SqliteTransaction::SqliteTransaction(SqliteDb& db, Kind kind) : db_(db) {
    // If BEGIN throws, the constructor does not finish and the destructor never runs, so no
    // ROLLBACK is sent for a transaction that did not start.
    switch (kind) {
        case Kind::Deferred:
            db_.Exec("BEGIN DEFERRED");
            break;
        case Kind::Immediate:
            db_.Exec("BEGIN IMMEDIATE");
            break;
        case Kind::Exclusive:
            db_.Exec("BEGIN EXCLUSIVE");
            break;
    }
}

SqliteTransaction::~SqliteTransaction() {
    if (done_) return;
    try {
        db_.Exec("ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite may already have rolled back on its own after an error; nothing is left to undo.
    }
}

void SqliteTransaction::Commit() {
    db_.Exec("COMMIT");
    // Set only after COMMIT succeeded: when it throws, for example because the file is busy, the
    // destructor still rolls back.
    done_ = true;
}

}  // namespace kal
