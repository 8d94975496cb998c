#pragma once

#include <functional>

namespace kal {

class SqliteDb;

// The history file's schema version (SQLite's user_version). 0 is the first schema; 1 adds
// each conversation's message count (kalChatCount, kept by triggers) in place of counting the
// conversation's rows at every history pane's opening; 2 keeps the unread messages' index in
// stored order, so that a window's unread messages are read without sorting them.
inline constexpr int kHistorySchemaVersion = 2;

// Readies an opened history file: locks it for good, makes every missing table and brings an
// older schema up to `upTo` in place, in one transaction with the tables: a program stopped at
// any point leaves the file as it was or wholly upgraded. `beforeCommit`, when set, runs inside
// that transaction once the upgrade is written and before it commits. The program always
// upgrades to kHistorySchemaVersion; tests stop earlier to make a file as an older one left it.
void PrepareHistoryFile(SqliteDb& db, const std::function<void()>& beforeCommit = {},
                        int upTo = kHistorySchemaVersion);

}  // namespace kal
