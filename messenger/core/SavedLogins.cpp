#include "messenger/core/SavedLogins.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "messenger/core/ChatMsgRecord.h"
#include "platform/base/Folders.h"

namespace kal {
namespace fs = std::filesystem;

fs::path LoginIdsFile() { return Folders::DataDir() / kLoginIdsFileName; }

void LoadLoginIds(const fs::path& file, std::vector<std::string>& list) {
    list.clear();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) list.push_back(line);
    }
}

namespace {

[[noreturn]] void ThrowWriteError(const fs::path& file) {
    throw fs::filesystem_error("cannot write the recent login ids", file,
                               std::make_error_code(std::errc::io_error));
}

// Written whole beside the file and renamed over it, so that a failed write never leaves half a
// list; the file is owner-only from the start.
void SaveLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\r\n");
    if (!Folders::ReplaceFile(file, text)) ThrowWriteError(file);
}

}  // namespace

void AddLoginId(std::uint32_t userId, const fs::path& file, std::vector<std::string>& list) {
    const std::string id = std::to_string(userId);
    if (const auto found = std::find(list.begin(), list.end(), id); found != list.end()) {
        std::rotate(list.begin(), found, found + 1);
    } else {
        list.insert(list.begin(), id);
    }
    if (list.size() > kMaxLoginIds) list.resize(kMaxLoginIds);
    SaveLines(file, list);
}

std::string SavedPasswordKey(std::uint32_t userId) {
    return "ChatKAL/password/" + std::to_string(userId);
}

bool SaveOwnPassword(SecretStore& store, std::uint32_t userId, std::string_view password,
                     bool savePwd) {
    const std::string key = SavedPasswordKey(userId);
    if (savePwd && !password.empty()) return store.Write(key, std::string(password));
    return store.Remove(key);
}

void SaveOwnPasswordAsync(SecretStore& store, std::uint32_t userId, std::string_view password,
                          bool savePwd, SecretStore::Done done) {
    const std::string key = SavedPasswordKey(userId);
    if (savePwd && !password.empty()) return store.WriteAsync(key, std::string(password), done);
    store.RemoveAsync(key, done);
}

void LoadSavedPasswordAsync(SecretStore& store, std::uint32_t userId,
                            std::function<void(std::optional<std::string>)> done) {
    auto answer = [done](std::optional<std::string> secret) {
        if (!secret || secret->empty()) return done(std::nullopt);
        done(CutToGbkCapacity(*secret, kSavedPasswordCapacity));
    };
    try {
        store.ReadAsync(SavedPasswordKey(userId), std::move(answer));
    } catch (...) {
        // A keyring that is locked or gone is the same to the login panel as no saved password.
        done(std::nullopt);
    }
}

bool LoadSavedPassword(SecretStore& store, std::uint32_t userId, std::string& password) noexcept {
    try {
        const std::optional<std::string> secret = store.Read(SavedPasswordKey(userId));
        if (!secret || secret->empty()) return false;
        password = CutToGbkCapacity(*secret, kSavedPasswordCapacity);
        return true;
    } catch (...) {
        // A keyring that is locked or gone is the same to the login panel as no saved password.
        return false;
    }
}

}  // namespace kal
