/*
 * Checks the SQLite wrapper on database files in a folder made for each test: values bound and
 * read back, transactions, kinds of error, and statements used again after a failure.
 * SqliteDb::Open gives the connection, Prepare a statement that is bound, run or stepped, and
 * reset before its next use.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/Sqlite.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

class SqliteOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-sqlite-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::int64_t Count(SqliteDb& db) {
        SqliteStatement q = db.Prepare("SELECT count(*) FROM t");
        // A count gives exactly one row, and its column can be read only after the step that
        // fetches it.
        q.Step();
        return q.Int64(0);
    }

    fs::path dir_;
};

TEST_F(SqliteOnDisk, BoundValuesComeBackAsTheyWent) {
    SqliteDb db = SqliteDb::Open(dir_ / "a.db");
    db.Exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT)");
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // a, zero, b, quote and c make 5.
    const std::string withZero("a\0b'c", 5);
    SqliteStatement insert = db.Prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
    // Parameters count from 1 and columns from 0. The first value is above the largest 32-bit int,
    // so it would come back as -1 if it were narrowed on the way.
    insert.Bind(1, 4294967295u).Bind(2, 45292.25).Bind(3, withZero).Run();
    insert.Reset();
    insert.Bind(1, -7).Bind(2, 0.0).Bind(3, std::string_view()).Run();
    insert.Reset();
    insert.Bind(1, true).BindNull(2).Bind(3, "x").Run();
    // Changes counts the rows of the last statement only, not all three inserts.
    EXPECT_EQ(db.Changes(), 1);
    EXPECT_EQ(db.LastInsertRowId(), 3);

    SqliteStatement q = db.Prepare("SELECT i, d, s FROM t ORDER BY rowid");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.ColumnCount(), 3);
    EXPECT_EQ(q.Int64(0), 4294967295);
    EXPECT_EQ(q.Double(1), 45292.25);
    EXPECT_EQ(q.Text(2), withZero);
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int64(0), -7);
    EXPECT_FALSE(q.IsNull(2));  // an empty text is a text, not NULL
    EXPECT_EQ(q.Text(2), "");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int64(0), 1);
    EXPECT_TRUE(q.IsNull(1));
    EXPECT_FALSE(q.Step());
}

TEST_F(SqliteOnDisk, ATransactionRollsBackUnlessCommitted) {
    SqliteDb db = SqliteDb::Open(dir_ / "a.db");
    db.Exec("CREATE TABLE t (a)");
    {
        // No Commit follows, so the end of the block undoes the insert.
        SqliteTransaction tx(db);
        db.Exec("INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(Count(db), 0);
    {
        SqliteTransaction tx(db, SqliteTransaction::Kind::Deferred);
        db.Exec("INSERT INTO t VALUES (1)");
        tx.Commit();
    }
    EXPECT_EQ(Count(db), 1);
}

TEST_F(SqliteOnDisk, ErrorsCarryTheirKind) {
    const fs::path garbage = dir_ / "garbage.db";
    std::ofstream(garbage, std::ios::binary) << std::string(2048, 'G');
    // SQLite does not look at the content when it opens a file. The damage shows at the first
    // statement that reads it, so Open stands outside the try.
    SqliteDb bad = SqliteDb::Open(garbage);
    try {
        bad.Exec("SELECT count(*) FROM sqlite_master");
        FAIL() << "read a file that is not a database";
    } catch (const SqliteError& error) {
        EXPECT_TRUE(error.IsDamaged());
        EXPECT_FALSE(error.IsBusy());
    }

    SqliteDb first = SqliteDb::Open(dir_ / "a.db");
    first.Exec("CREATE TABLE t (a)");
    SqliteDb second = SqliteDb::Open(dir_ / "a.db");
    // Keeps the wait for the lock short, since the lock is held until the test ends.
    second.SetBusyTimeout(10);
    // An exclusive transaction keeps readers out too, except in WAL mode, so this needs a database
    // with a rollback journal.
    SqliteTransaction held(first, SqliteTransaction::Kind::Exclusive);
    try {
        second.Exec("SELECT * FROM t");
        FAIL() << "read past an exclusive lock";
    } catch (const SqliteError& error) {
        EXPECT_TRUE(error.IsBusy());
        EXPECT_FALSE(error.IsDamaged());
    }
}

TEST_F(SqliteOnDisk, AFailedStepLeavesTheStatementUsable) {
    SqliteDb db = SqliteDb::Open(dir_ / "a.db");
    db.Exec("CREATE TABLE t (a UNIQUE)");
    SqliteStatement insert = db.Prepare("INSERT INTO t VALUES (?1)");
    insert.Bind(1, 1).Run();
    insert.Reset();
    EXPECT_THROW(insert.Bind(1, 1).Run(), SqliteError);
    // A statement whose step failed must be reset before it can be bound again, and that reset has
    // to return normally.
    insert.Reset();
    insert.Bind(1, 2).Run();
    // The rows are 1 and 2; the refused duplicate left nothing behind.
    EXPECT_EQ(Count(db), 2);
    EXPECT_THROW(db.Prepare("SELECT nonsense FROM"), SqliteError);
    // SQLite creates a missing file but not a missing folder.
    EXPECT_THROW(SqliteDb::Open(dir_ / "missing" / "a.db"), SqliteError);
}

}  // namespace
}  // namespace kal
