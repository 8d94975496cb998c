/*
 * Fills the chat-room program's settings from three sources: hall server addresses from a key
 * library loaded at run time, ports and page addresses from Config.ini, and the user's password
 * from the secret store. Load fixes the program folder first, because LoadServers builds the
 * library's path from it. A missing library, key or setting leads to a logged message, a default
 * or an empty result. The password calls report through callbacks, which run at once when there is
 * no store to ask.
 */
#include "chatroom/hall/kalChatCFG.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "chatroom/hall/uNetFun.h"
#include "kalVCL/kalUdp/AESString.h"
#include "messenger/core/SavedLogins.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"
#include "platform/base/Keys.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeyLibraryKeyName = "KeyLibrary";
constexpr std::string_view kUserConfigName = "Config.ini";

// The service's web pages, used where Config.ini names none.
constexpr std::string_view kHomePage = "http://www.88vox.com/";
constexpr std::string_view kPayPage = "http://www.88vox.com/pay.aspx";
constexpr std::string_view kGiftQueryPage = "http://chat.88vox.com/Query/QryReceive.aspx";

using KeyClientFn = void* (*)(void*);

// A port that is no port (0, negative, above 65535) is as unusable as a missing one.
std::uint16_t ReadPort(const IniFile& ini, std::string_view key, std::uint16_t def) {
    // Read as an int and checked before narrowing: 70000 cast straight to 16 bits would pass for
    // port 4464.
    const int port = ini.ReadInteger("ServerHall", key, def);
    if (port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
    DebugMsg("Config.ini: [ServerHall] " + std::string(key) + " is out of range; using " +
             std::to_string(def));
    return def;
}

std::string Trim(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // For "  ab\r\n" first is 2 and the last non-blank is 3, so 3 - 2 + 1 = 2 characters are kept.
    // Blanks inside the text stay.
    return std::string(s.substr(first, s.find_last_not_of(kBlanks) - first + 1));
}

// A missing key is logged and becomes nullopt, so LoadServers can end with no servers while the
// rest of Load goes on.
std::optional<std::string> KeyLibraryKey() {
    try {
        return Keys::Value(kKeyLibraryKeyName);
    } catch (const KeyMissing& e) {
        DebugMsg(std::string("hall servers: ") + e.what());
        return std::nullopt;
    }
}

// The host name in one entry, or nothing when the entry is not AES hex text.
std::optional<std::string> DecipherEntry(std::string_view entry, std::string_view key) {
    try {
        // Only the text before the first zero byte is the host name; what follows it in the
        // deciphered block is cut off.
        return UpToFirstZero(AESDecryptHex(entry, key, 0));
    } catch (const ConvertError&) {
    } catch (const AesError&) {
    }
    return std::nullopt;
}

fs::path UserFolder(std::uint32_t userId) { return Folders::DataDir() / std::to_string(userId); }

// Only looks, and creates nothing. The error code covers a failing is_directory, while the catch
// covers a throw from finding the data folder; both count as no folder.
bool UserFolderExists(std::uint32_t userId) {
    try {
        std::error_code ec;
        return fs::is_directory(UserFolder(userId), ec);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

std::optional<keylib::Record> TkalChatCFG::CallKeyClient(const fs::path& library) {
    // A bare name would make dlopen search the system's library paths, so only an absolute path is
    // taken.
    if (!library.is_absolute()) return std::nullopt;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        DebugMsg(std::string("hall servers: no key library: ") + ::dlerror());
        return std::nullopt;
    }
    // The record is this function's own storage, so it stays valid after dlclose unloads the
    // library that filled it.
    std::optional<keylib::Record> record;
    if (const auto call = reinterpret_cast<KeyClientFn>(::dlsym(handle, "KeyClient"))) {
        record.emplace();  // zero-filled: what the library does not write reads as empty
        call(record->data());
    } else {
        DebugMsg("hall servers: the key library has no KeyClient");
    }
    ::dlclose(handle);
    return record;
}

// Gives one address per entry, in the entries' order. An entry that cannot be deciphered or
// resolved keeps its place as 0, so later servers do not shift: three entries with a bad second
// one give {a, 0, c}.
std::vector<std::uint32_t> TkalChatCFG::ResolveServers(const keylib::Record& record,
                                                       std::string_view key) {
    std::vector<std::uint32_t> servers;
    for (const std::string& entry : keylib::ReadEntries(record)) {
        const std::optional<std::string> host = DecipherEntry(entry, key);
        servers.push_back(host ? GetHostAddr(*host) : 0);
        // The size is taken after the push, so the logged entry number counts from 1.
        if (servers.back() == 0)
            DebugMsg("hall servers: entry " + std::to_string(servers.size()) + " gives no address");
    }
    return servers;
}

void TkalChatCFG::LoadServers() {
    // Cleared first, so each early return below leaves an empty list instead of servers from an
    // earlier load.
    ServerCount = 0;
    HallServers.fill(0);
    const auto record = CallKeyClient(fs::absolute(fs::path(ProgramDir) / kKeyLibraryName));
    if (!record) return;
    const std::optional<std::string> key = KeyLibraryKey();
    if (!key) return;
    const std::vector<std::uint32_t> servers = ResolveServers(*record, *key);
    std::copy(servers.begin(), servers.end(), HallServers.begin());
    // Counts the entries with address 0 as well, so whoever walks the list has to skip zeros.
    ServerCount = static_cast<int>(servers.size());
}

void TkalChatCFG::Load() {
    std::string dir = Folders::ProgramDir().string();
    // ProgramDir always ends in exactly the slash it had or one added here, so a file name can be
    // appended directly.
    if (dir.empty() || dir.back() != '/') dir += '/';
    ProgramDir = dir;
    LoadServers();

    // The leading :: picks the class of the same name in the outer namespace, which knows where
    // Config.ini lies; the plain name would mean this class.
    const IniFile ini(::kal::TkalChatCFG::ReadPath());
    PortHall = ReadPort(ini, "PortHall", 23456);
    PortRoom1 = ReadPort(ini, "PortRoom1", 20011);
    PortRoom2 = ReadPort(ini, "PortRoom2", 20022);
    PortRoom3 = ReadPort(ini, "PortRoom3", 20033);
    HallURLID = ini.ReadInteger("ServerHall", "HallURLID", 0);
    PayPageUrl = ini.ReadString("ServerHall", "PayPageUrl", kPayPage);
    SearchGiveGift = ini.ReadString("ServerHall", "SearchGiveGift", kGiftQueryPage);
    GetMoney = ini.ReadString("ServerHall", "GetMoney", kHomePage);
    LevelShow = ini.ReadString("ServerHall", "LevelShow", kHomePage);
    MngCenter = ini.ReadString("ServerHall", "MngCenter", kHomePage);
    OpinionIndict = ini.ReadString("ServerHall", "OpinionIndict", kHomePage);
    IPLookupHost = ini.ReadString("ServerHall", "IPLookupHost", "");
    MediaRegistration = 0;
}

void TkalChatCFG::LoadLoginSet() {
    const IniFile ini(::kal::TkalChatCFG::ReadPath());
    SavePwd = ini.ReadBool("HallLoginSet", "SavePwd", false);
    Regist = ini.ReadString("HallLoginSet", "Regist", kHomePage);
}

// The setting changes in memory even when the file cannot be written; false says only that it will
// not outlast this run.
bool TkalChatCFG::SetSavePwd(bool value) {
    SavePwd = value;
    try {
        IniFile ini = ::kal::TkalChatCFG::OpenForWrite();
        ini.WriteBool("HallLoginSet", "SavePwd", value);
        if (ini.Save()) return true;
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("Config.ini: ") + e.what());
    }
    DebugMsg("Config.ini: cannot write HallLoginSet");
    return false;
}

void TkalChatCFG::SaveUserPwd(std::uint32_t userId, std::string_view password,
                              SecretStore::Done done) {
    try {
        IniFile ini(Folders::UserDir(userId) / kUserConfigName);
        // The password goes to the secret store alone. The entry in the user's Config.ini is
        // blanked on each save, even when no store is present, so no password stays behind in the
        // file.
        ini.WriteString("Set", "UserPwd", "");
        if (!ini.Save()) DebugMsg("cannot write the user's Config.ini");
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("cannot make the user's folder: ") + e.what());
    }
    if (!secrets_) {
        // Without a store nothing can be kept, so only an empty password, which asks for nothing
        // to be kept, counts as success.
        if (done) done(password.empty());
        return;
    }
    const std::string kept = Trim(password);
    // The flag tells the store call whether there is a password to keep; a password of blanks
    // alone trims to nothing and is passed as false.
    SaveOwnPasswordAsync(*secrets_, userId, kept, !kept.empty(), std::move(done));
}

void TkalChatCFG::ForgetUserPwd(std::uint32_t userId, SecretStore::Done done) {
    if (!secrets_) {
        // With no store there is nothing to forget, which counts as done.
        if (done) done(true);
        return;
    }
    SaveOwnPasswordAsync(*secrets_, userId, {}, false, std::move(done));
}

// SavedPwd is valid only once done has run. It is emptied at the start, so a previous user's
// password cannot be read while the store is still answering.
void TkalChatCFG::LoadUserPwd(std::uint32_t userId, std::function<void()> done) {
    SavedPwd.clear();
    // A user without a folder is not looked up in the store and simply has no saved password.
    if (!secrets_ || !UserFolderExists(userId)) {
        if (done) done();
        return;
    }
    LoadSavedPasswordAsync(*secrets_, userId,
                           [this, done = std::move(done)](std::optional<std::string> secret) {
                               SavedPwd = secret ? Trim(*secret) : std::string();
                               if (done) done();
                           });
}

}  // namespace kal::room
