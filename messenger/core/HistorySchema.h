#pragma once

#include <functional>

namespace kal {

class SqliteDb;

// The history file's schema version (SQLite's user_version). 0 is the first schema; 1 adds
// each conversation's message count (kalChatCount, kept by triggers) in place of counting the
// conversation's rows at every history pane's opening.
inline constexpr int kHistorySchemaVersion = 1;

// Readies an opened history file: locks it for good, makes every missing table and brings an
// older schema up to kHistorySchemaVersion in place, in one transaction with the tables: a
// program stopped at any point leaves the file as it was or wholly upgraded. `beforeCommit`,
// when set, runs inside that transaction once the upgrade is written and before it commits.
void PrepareHistoryFile(SqliteDb& db, const std::function<void()>& beforeCommit = {});

}  // namespace kal
