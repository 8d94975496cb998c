#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A small owner of SQLite 3 connections and statements. Values always travel as bound
// parameters; SQL text is only ever a constant of the caller.
namespace kal {

// An error reported by SQLite. Code() is the extended result code, PrimaryCode() its low byte.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message);

    int Code() const { return code_; }
    int PrimaryCode() const { return code_ & 0xff; }
    // Another connection holds the file (SQLITE_BUSY or SQLITE_LOCKED).
    bool IsBusy() const;
    // The file is not a database or its content is damaged (SQLITE_NOTADB or SQLITE_CORRUPT).
    bool IsDamaged() const;

private:
    int code_;
};

class SqliteDb;

// One prepared statement. Parameters are numbered from 1, columns from 0.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    template <std::integral T>
    SqliteStatement& Bind(int index, T value) {
        return BindInt64(index, static_cast<std::int64_t>(value));
    }
    SqliteStatement& Bind(int index, double value);
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& Bind(int index, const char* text) {
        return Bind(index, std::string_view(text));
    }
    SqliteStatement& BindNull(int index);

    // Runs to the next row: true while a row is ready, false once the statement is done.
    bool Step();
    // Runs a statement that returns no rows (or whose rows do not matter) to its end.
    void Run();
    // Makes the statement ready to run again; the bound values are cleared.
    void Reset();

    int ColumnCount() const;
    bool IsNull(int column) const;
    std::int64_t Int64(int column) const;
    double Double(int column) const;
    std::string Text(int column) const;

private:
    friend class SqliteDb;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    SqliteStatement& BindInt64(int index, std::int64_t value);
    void Check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement of a connection's cache, lent to one caller: reset (bindings cleared) when it
// is lent and again when it goes back, so a half-read query never keeps a read open.
class SqliteCachedStatement {
public:
    explicit SqliteCachedStatement(SqliteStatement& statement);
    SqliteCachedStatement(const SqliteCachedStatement&) = delete;
    SqliteCachedStatement& operator=(const SqliteCachedStatement&) = delete;
    ~SqliteCachedStatement();

    SqliteStatement& operator*() const { return statement_; }
    SqliteStatement* operator->() const { return &statement_; }

private:
    SqliteStatement& statement_;
};

// One connection to a database file.
class SqliteDb {
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    SqliteDb() = default;
    SqliteDb(SqliteDb&& other) noexcept;
    SqliteDb& operator=(SqliteDb&& other) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb();

    // Opens (or creates) the file. SQLite reads the file lazily: a file that is not a database
    // opens here and fails on its first statement.
    static SqliteDb Open(const std::filesystem::path& file, Mode mode = Mode::ReadWriteCreate);

    bool IsOpen() const { return db_ != nullptr; }
    void Close();

    // How long a statement waits for another connection's lock before it fails as busy.
    void SetBusyTimeout(int milliseconds);
    // Runs constant SQL text without parameters (schema, pragmas, transaction control).
    void Exec(std::string_view sql);
    SqliteStatement Prepare(std::string_view sql);
    // The connection's own prepared statement for this SQL text, prepared on first use and kept
    // until the connection closes: the hot paths pay for parsing once. Not for use by two
    // callers at once (the lender resets the statement under the other).
    SqliteCachedStatement Cached(std::string_view sql);

    std::int64_t LastInsertRowId() const;
    int Changes() const;

private:
    explicit SqliteDb(sqlite3* db) : db_(db) {}
    void Check(int rc) const;

    sqlite3* db_ = nullptr;
    // Finalized before the connection closes; node-based, so lent references stay valid.
    std::map<std::string, SqliteStatement, std::less<>> cache_;
};

// A transaction that rolls back unless Commit() ran.
class SqliteTransaction {
public:
    // Deferred takes locks as statements need them; Immediate takes the write lock at once;
    // Exclusive also keeps readers of other connections out.
    enum class Kind { Deferred, Immediate, Exclusive };

    explicit SqliteTransaction(SqliteDb& db, Kind kind = Kind::Immediate);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    void Commit();

private:
    SqliteDb& db_;
    bool done_ = false;
};

}  // namespace kal
