// The history store against bare SQLite on the same file, schema and journal mode. Each row
// reports its own time over a baseline measured in the same run:
//  - "store/bare": storing a received message (the message and its recent-contact row) over one
//    plain INSERT of the same row through a kept statement;
//  - "open/read": opening a conversation window with 1,000 unread among 100 k read rows (the
//    unread rows handed out for the window to show) over reading those 1,000 rows alone;
//    "open+pane/read" adds the history pane's opening (counting the conversation, showing its
//    last page), which earlier loaded the whole conversation; "mark/read" is marking them
//    read once the window has shown them, "take/read" handing them out and marking them in
//    one call (GetChatMessages, as windows opened before);
//  - "x last page": a history page at a depth of 0 %, 50 % and 100 % of a 100 k-row file, read
//    by key from the edge of the page before it, over the last page; "offset x last" reads the
//    same page by LIMIT and OFFSET (as pages were read before) over the same last page.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include "messenger/core/History.h"
#include "messenger/core/RecentContactTree.h"
#include "messenger/core/datChatIM.h"

namespace {

namespace fs = std::filesystem;
// Times are the thread's processor time (its own work and the system calls it makes), so that
// a busy machine that takes the processor away between two steps does not count.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

constexpr std::uint32_t kOwn = 10001;
constexpr std::uint32_t kPartner = 20002;
constexpr int kReadRows = 100'000;
constexpr int kUnreadRows = 1'000;
const std::string kContent =
    "<FONT STYLE=\"font:10pt 宋体; color:#000000\">a message of ordinary length, say forty "
    "characters</FONT>";

double SecondsSince(Clock::time_point start) { return Clock::now() - start; }

// A data folder of the benchmark's own, removed at the end.
class DataDir {
public:
    DataDir() {
        std::string tmpl = (fs::temp_directory_path() / "kal-history-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        root_ = tmpl;
        ::setenv("KAL_DATA_DIR", root_.c_str(), 1);
    }
    ~DataDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path HistoryFile(std::uint32_t user) const {
        return root_ / std::to_string(user) / kal::kHistoryFileName;
    }

private:
    fs::path root_;
};

// A bare connection on a file the store made, in the journal and sync modes the store left it
// in (WAL persists in the file; the sync level is read from the store's own setting).
class Bare {
public:
    Bare(const fs::path& file, const std::string& synchronous) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        Exec("PRAGMA locking_mode = EXCLUSIVE");
        Exec("PRAGMA synchronous = " + synchronous);
    }
    ~Bare() { sqlite3_close_v2(db_); }
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return stmt;
    }
    std::string Text(const std::string& sql) {
        sqlite3_stmt* stmt = Prepare(sql);
        std::string value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

void StoreReceived(kal::TdatChatIM& store, std::uint32_t sender, int i) {
    store.StoreReceivedMessage({sender, "friend", kOwn, "me", kContent, 45000.0 + i, false},
                               45000.0 + i);
}

// The store's own sync level, as the bare connection must use it.
std::string StoreSynchronous(const fs::path& file) {
    Bare probe(file, "FULL");
    return probe.Text("PRAGMA journal_mode") == "wal" ? "NORMAL" : "FULL";
}

void BM_StoreReceivedMessage(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DataDir dir;
    double storeSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        {
            kal::TdatChatIM store;
            store.OpenDatabase(kOwn);
            const auto start = Clock::now();
            for (int i = 0; i < n; ++i) StoreReceived(store, kPartner + i % 8, i);
            storeSeconds += SecondsSince(start);
        }
        Bare bare(dir.HistoryFile(kOwn), StoreSynchronous(dir.HistoryFile(kOwn)));
        sqlite3_stmt* insert = bare.Prepare(
            "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, fTime, "
            "fRead) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)");
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            sqlite3_bind_int64(insert, 1, kPartner + i % 30);
            sqlite3_bind_text(insert, 2, "friend", -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, kOwn);
            sqlite3_bind_text(insert, 4, "me", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, kContent.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 6, 45000.0 + i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        bareSeconds += SecondsSince(start);
        sqlite3_finalize(insert);
    }
    state.counters["store_us"] = storeSeconds * 1e6 / (n * state.iterations());
    state.counters["bare_us"] = bareSeconds * 1e6 / (n * state.iterations());
    state.counters["store/bare"] = storeSeconds / bareSeconds;
}
BENCHMARK(BM_StoreReceivedMessage)->Arg(500)->Iterations(3)->Unit(benchmark::kMillisecond);

// 100 k read rows with the partner and others, then kUnreadRows unread ones from the partner.
void FillConversation(const fs::path& file) {
    Bare bare(file, "OFF");
    bare.Exec("BEGIN");
    sqlite3_stmt* insert = bare.Prepare(
        "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, fTime, fRead) "
        "VALUES (?1, 'x', ?2, 'y', ?3, ?4, ?5)");
    for (int i = 0; i < kReadRows + kUnreadRows; ++i) {
        const bool unread = i >= kReadRows;
        // Half the read rows are with the partner, the rest with 50 other users.
        const std::uint32_t other = unread || i % 2 == 0 ? kPartner : kPartner + 1 + i % 50;
        const bool fromOther = unread || i % 3 != 0;
        sqlite3_bind_int64(insert, 1, fromOther ? other : kOwn);
        sqlite3_bind_int64(insert, 2, fromOther ? kOwn : other);
        sqlite3_bind_text(insert, 3, kContent.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, 40000.0 + i / 1000.0);
        sqlite3_bind_int(insert, 5, unread ? 0 : 1);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bare.Exec("COMMIT");
}

void MarkUnreadAgain(const fs::path& file) {
    Bare bare(file, "OFF");
    bare.Exec("UPDATE kalChatMessage SET fRead = 0 WHERE RecNo > " + std::to_string(kReadRows));
}

void BM_OpenWindowWithUnread(benchmark::State& state) {
    DataDir dir;
    const fs::path file = dir.HistoryFile(kOwn);
    {
        kal::TdatChatIM store;
        store.OpenDatabase(kOwn);
    }
    FillConversation(file);
    double openSeconds = 0;
    double paneSeconds = 0;
    double markSeconds = 0;
    double takeSeconds = 0;
    double readSeconds = 0;
    std::size_t handedOut = 0;
    for (auto _ : state) {
        MarkUnreadAgain(file);
        {
            kal::TdatChatIM store;
            store.OpenDatabase(kOwn);
            kal::THistory pane(kOwn, 20, "", "me");
            kal::BindHistoryStore(pane, store);
            auto start = Clock::now();
            const kal::TUnreadBatch unread = store.ReadUnreadChatMessages(kPartner);
            handedOut += unread.Messages.size();
            openSeconds += SecondsSince(start);
            start = Clock::now();
            pane.Load(kPartner, "friend");
            benchmark::DoNotOptimize(pane.LastPage(true));
            paneSeconds += SecondsSince(start);
            start = Clock::now();
            store.MarkChatMessagesRead(kPartner, unread.LastKey);
            markSeconds += SecondsSince(start);
        }
        MarkUnreadAgain(file);
        {
            kal::TdatChatIM store;
            store.OpenDatabase(kOwn);
            const auto start = Clock::now();
            benchmark::DoNotOptimize(store.GetChatMessages(kPartner, false));
            takeSeconds += SecondsSince(start);
        }
        Bare bare(file, "NORMAL");
        sqlite3_stmt* read = bare.Prepare(
            "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage WHERE RecNo > ?1 "
            "ORDER BY RecNo");
        const auto start = Clock::now();
        sqlite3_bind_int64(read, 1, kReadRows);
        std::size_t bytes = 0;
        while (sqlite3_step(read) == SQLITE_ROW) {
            bytes +=
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, 2))).size();
            bytes +=
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, 3))).size();
        }
        readSeconds += SecondsSince(start);
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(read);
    }
    if (handedOut != static_cast<std::size_t>(kUnreadRows) * state.iterations())
        state.SkipWithError("the store did not hand out every unread row");
    state.counters["open_ms"] = openSeconds * 1e3 / state.iterations();
    state.counters["pane_ms"] = paneSeconds * 1e3 / state.iterations();
    state.counters["read_ms"] = readSeconds * 1e3 / state.iterations();
    state.counters["open/read"] = openSeconds / readSeconds;
    state.counters["open+pane/read"] = (openSeconds + paneSeconds) / readSeconds;
    state.counters["mark/read"] = markSeconds / readSeconds;
    state.counters["take/read"] = takeSeconds / readSeconds;
}
BENCHMARK(BM_OpenWindowWithUnread)->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr std::size_t kPageSize = 20;
constexpr int kPageReads = 200;

// The 100 k-row file of the open benchmark, made once for the page rows.
const DataDir& PagesFile() {
    static const DataDir dir;
    static const bool filled = [] {
        {
            kal::TdatChatIM store;
            store.OpenDatabase(kOwn);
        }
        FillConversation(dir.HistoryFile(kOwn));
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    return dir;
}

// The key of the last row before `first` in the partner's conversation (0 before the first).
std::int64_t EdgeBefore(Bare& bare, std::size_t first) {
    if (first == 0) return std::numeric_limits<std::int64_t>::min();
    return std::stoll(
        bare.Text("SELECT RecNo FROM kalChatMessage WHERE UserID = " + std::to_string(kPartner) +
                  " OR FriendID = " + std::to_string(kPartner) + " ORDER BY RecNo LIMIT 1 OFFSET " +
                  std::to_string(first - 1)));
}

// A page by LIMIT and OFFSET, counted from the nearer end, as the store read pages before.
std::size_t OffsetPage(Bare& bare, std::size_t first, std::size_t total) {
    const bool fromEnd = first >= total / 2;
    const std::size_t count = std::min(kPageSize, total - first);
    const std::string order = fromEnd ? "DESC" : "";
    sqlite3_stmt* page = bare.Prepare(
        "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage WHERE RecNo IN ("
        "SELECT RecNo FROM kalChatMessage INDEXED BY kalChatMessage_UserID WHERE UserID = ?1 "
        "UNION ALL SELECT RecNo FROM kalChatMessage INDEXED BY kalChatMessage_FriendID "
        "WHERE FriendID = ?1 AND UserID <> ?1 ORDER BY 1 " +
        order + " LIMIT ?2 OFFSET ?3) ORDER BY RecNo");
    sqlite3_bind_int64(page, 1, kPartner);
    sqlite3_bind_int64(page, 2, static_cast<sqlite3_int64>(count));
    sqlite3_bind_int64(page, 3,
                       static_cast<sqlite3_int64>(fromEnd ? total - first - count : first));
    std::size_t bytes = 0;
    while (sqlite3_step(page) == SQLITE_ROW) {
        bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(page, 3))).size();
    }
    sqlite3_finalize(page);
    return bytes;
}

void BM_HistoryPageAtDepth(benchmark::State& state) {
    const fs::path file = PagesFile().HistoryFile(kOwn);
    const int depthPercent = static_cast<int>(state.range(0));
    std::size_t total = 0;
    {
        kal::TdatChatIM store;
        store.OpenDatabase(kOwn);
        total = store.CountChatHistory(kPartner);
    }
    const std::size_t pages = (total + kPageSize - 1) / kPageSize;
    const std::size_t page = std::max<std::size_t>(1, (pages * depthPercent + 99) / 100);
    const std::size_t first = (page - 1) * kPageSize;
    const std::size_t lastCount = total - (pages - 1) * kPageSize;
    std::int64_t edge = 0;
    {
        Bare bare(file, "NORMAL");
        edge = EdgeBefore(bare, first);
    }
    double keySeconds = 0;
    double lastSeconds = 0;
    double offsetSeconds = 0;
    double offsetLastSeconds = 0;
    for (auto _ : state) {
        {
            kal::TdatChatIM store;
            store.OpenDatabase(kOwn);
            auto start = Clock::now();
            for (int i = 0; i < kPageReads; ++i) {
                benchmark::DoNotOptimize(store.GetChatHistoryPage(
                    kPartner, {kal::HistoryPageRequest::After, edge, kPageSize}));
            }
            keySeconds += SecondsSince(start);
            start = Clock::now();
            for (int i = 0; i < kPageReads; ++i) {
                benchmark::DoNotOptimize(
                    store.GetChatHistoryPage(kPartner, kal::HistoryPageRequest::Last(lastCount)));
            }
            lastSeconds += SecondsSince(start);
        }
        Bare bare(file, "NORMAL");
        auto start = Clock::now();
        for (int i = 0; i < kPageReads; ++i)
            benchmark::DoNotOptimize(OffsetPage(bare, first, total));
        offsetSeconds += SecondsSince(start);
        start = Clock::now();
        for (int i = 0; i < kPageReads; ++i) {
            benchmark::DoNotOptimize(OffsetPage(bare, (pages - 1) * kPageSize, total));
        }
        offsetLastSeconds += SecondsSince(start);
    }
    const double reads = static_cast<double>(kPageReads * state.iterations());
    state.counters["page"] = static_cast<double>(page);
    state.counters["of pages"] = static_cast<double>(pages);
    state.counters["key_us"] = keySeconds * 1e6 / reads;
    state.counters["x last page"] = keySeconds / lastSeconds;
    state.counters["offset_us"] = offsetSeconds * 1e6 / reads;
    state.counters["offset x last"] = offsetSeconds / offsetLastSeconds;
}
BENCHMARK(BM_HistoryPageAtDepth)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
