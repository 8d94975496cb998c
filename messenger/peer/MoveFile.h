#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kal {

class TTransmitFile;

// rename(2), injectable so that tests can take the path across file systems.
using RenameFunction = std::function<int(const char* from, const char* to)>;

// Moves `from` to `to`, replacing what is there. Across file systems (EXDEV) the data is copied
// into a temporary file beside `to`, synced, renamed into place, and only then is `from`
// removed, so a failure at any step leaves `from` whole. False with the reason in `error`.
bool MoveFileAcross(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::string* error, const RenameFunction& rename = {});

// The thread that ends a completed transfer (TMoveFile): on the receiving end it closes the
// partial file and moves it to its destination; on both ends it then has the main thread show
// the completion and tell the chat window. It never waits for the main thread, so the main
// thread may wait for it (Join) when the session's window closes meanwhile.
class TMoveFile {
public:
    // Starts the thread for `session` unless its mover was created already (TMoveFile.Create):
    // the session's Moving is read and set under its lock. False when nothing was started.
    static bool Create(TTransmitFile& session);
    explicit TMoveFile(TTransmitFile& session);
    ~TMoveFile();  // joins
    TMoveFile(const TMoveFile&) = delete;
    TMoveFile& operator=(const TMoveFile&) = delete;

    void Join();
    bool Running() const;

private:
    void Execute();

    TTransmitFile& session_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace kal
