/*
 * Turns Config.ini into the settings of TkalChatCFG and writes part of them back. Load picks the
 * path, fills the shared server list and then the members, and calls Save when there was no file
 * to read. Unusable ports and server entries are traced and replaced or left out, while file
 * system errors on the way to a write rise as exceptions that Save turns into false. Writers go
 * through OpenForWrite, because the data folder's copy it prepares is the one that later reads
 * prefer.
 */
#include "messenger/core/kalChatCFG.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/IndexedKeys.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"
#include "platform/base/Keys.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "Config.ini";

// A port outside the range is as unusable as a non-number: it takes the default. The server
// port needs room for Port + 1.
int ReadPort(const IniFile& ini, std::string_view section, int def, int highest) {
    // A missing key and a port out of range both end at def, so the result can be cast to 16 bits:
    // Port=70000 with highest 65535 is traced and gives def.
    const int port = ini.ReadInteger(section, "Port", def);
    if (port >= 1 && port <= highest) return port;
    DebugMsg("Config.ini: [" + std::string(section) + "] Port " + std::to_string(port) +
             " is out of range; using " + std::to_string(def));
    return def;
}

// The hex cipher key, or empty when the installation has none that fits.
std::string ServerKey() {
    // A missing key and one of the wrong length give the same empty result after a trace, which
    // leaves LoadServers a single case to test.
    try {
        std::string key = Keys::HexStringKey();
        if (key.size() == kHexCipherKeySize) return key;
        DebugMsg("Config.ini: the installation's hex string key has the wrong length");
    } catch (const KeyMissing& e) {
        DebugMsg(std::string("Config.ini: ") + e.what());
    }
    return {};
}

void LoadServers(const IniFile& ini, TServerList& servers) {
    // Emptied before the early returns, so that a reload with Count=0 or without a usable key
    // keeps no servers from the load before.
    servers.clear();
    const int count = ini.ReadInteger("ServerIM", "Count", 0);
    if (count <= 0) return;
    const std::string key = ServerKey();
    if (key.empty()) return;  // no entry can be deciphered
    for (const auto& [index, cipher] : ReadIndexedKeys(ini, "ServerIM", "IP", count)) {
        // A bad entry costs only itself: of three entries with the second unreadable, the first
        // and third are added, so a position in the list need not match the number in the key.
        if (auto address = DecipherServerAddress(cipher, key)) {
            servers.push_back(std::move(*address));
        } else {
            DebugMsg("Config.ini: [ServerIM] IP" + std::to_string(index) +
                     " is not an enciphered address; left out");
        }
    }
}

// The first write in the data folder starts from the installed file, so that what only the
// installation set (the servers) stays in the copy that is read from then on.
void StartFromInstalled(const fs::path& target) {
    const fs::path installed = Folders::ProgramDir() / kFileName;
    std::ifstream in(installed, std::ios::binary);
    if (!in) return;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A failed replacement is thrown instead of passed over: a later write would otherwise create
    // a copy without the servers, and ReadPath would prefer it to the installed file.
    if (in.bad() || !Folders::ReplaceFile(target, bytes))
        throw fs::filesystem_error("cannot copy the installed file", installed, target,
                                   std::error_code(errno, std::generic_category()));
}

// The size test protects the root: "/opt/app//" becomes "/opt/app", while "/" and an empty text
// stay as they are.
std::string WithoutTrailingSeparator(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

TkalChatCFG::TkalChatCFG(TServerList& serverList) : serverList_(serverList) {}

// An error from exists and an exception from DataDir both count as no copy, so a failing data
// folder does not prevent reading. The path returned need not exist; Load tests that itself.
fs::path TkalChatCFG::ReadPath() {
    try {
        const fs::path data = Folders::DataDir() / kFileName;
        std::error_code ec;
        if (fs::exists(data, ec)) return data;
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("Config.ini: no data folder: ") + e.what());
    }
    return Folders::ProgramDir() / kFileName;
}

fs::path TkalChatCFG::WritePath() { return Folders::DataDir() / kFileName; }

IniFile TkalChatCFG::OpenForWrite() {
    const fs::path target = WritePath();
    // Only a missing target is seeded, so settings saved earlier are not overwritten. This form of
    // exists throws on an error; taking an error for absence could replace the user's copy.
    if (!fs::exists(target)) StartFromInstalled(target);
    return IniFile(target);
}

void TkalChatCFG::Load() {
    WaveOutExists = WaveOutPresent();
    VideoCaptureExists = VideoCapturePresent();
    std::error_code ec;
    // With ec, a working folder that cannot be determined gives an empty text instead of an
    // exception.
    CurrentDir = fs::current_path(ec).string();
    AppDir = WithoutTrailingSeparator(Folders::ProgramDir().string());
    AppPath = AppDir == "/" ? AppDir : AppDir + "/";

    const fs::path path = ReadPath();
    // Noted here but acted on at the end, since Save must wait until the members it writes have
    // been read.
    const bool existed = fs::exists(path, ec);
    const IniFile ini(path);
    SessionServer = 0;

    LoadServers(ini, serverList_);

    // The limit 65534 keeps both casts below lossless: Port 65534 gives CmdPort 65535, whereas
    // 65535 + 1 would wrap to 0.
    ServerPort = ReadPort(ini, "ServerIM", 40000, 65534);
    TokenPort = static_cast<std::uint16_t>(ServerPort);
    CmdPort = static_cast<std::uint16_t>(ServerPort + 1);
    TransPort = ReadPort(ini, "ServerTrans", 7500, 65535);
    IntervalShakeHand = ini.ReadInteger("Interval", "IntervalShakeHand", 30000);

    AutoLogin = ini.ReadBool("Set", "AutoLogin", false);
    HideLogin = ini.ReadBool("Set", "HideLogin", false);
    SoundNotify = ini.ReadBool("Set", "SoundNotify", true);
    DispAllFriend = ini.ReadBool("Set", "DispAllFriend", true);
    DispNickName = ini.ReadBool("Set", "DispNickName", true);
    SaveChatHistory = ini.ReadBool("Set", "SaveChatHistory", true);
    VideoSingle = ini.ReadInteger("Set", "VideoSingle", 1000);
    SiteMark = ini.ReadString("Set", "SiteMark", "0");
    SiteName = ini.ReadString("Set", "SiteName", "88vox");

    // Clearing keeps a second Load from appending the built-in texts twice, but also drops texts
    // added after the first, so the user's own must be appended again after each Load. A missing
    // key still adds an empty text, which keeps the indexes 0 to 4 in place.
    StateMessages.clear();
    for (int i = 0; i < kBuiltInStateMessages; ++i) {
        StateMessages.push_back(ini.ReadString("StateMessage", "Msg" + std::to_string(i), ""));
    }

    AdLink = ini.ReadString("URL", "AdLink", "");
    Blog = ini.ReadString("URL", "Blog", "");
    Game = ini.ReadString("URL", "Game", "");
    GetFlash = ini.ReadString("URL", "GetFlash", "");
    SelectFlash = ini.ReadString("URL", "SelectFlash", "");
    Regist = ini.ReadString("URL", "Regist", "");
    AD = ini.ReadString("URL", "AD", "");
    upPassWord = ini.ReadString("URL", "upPassWord", "");

    // The result is ignored: if the file cannot be written, the values read above still apply in
    // memory.
    if (!existed) Save();
    GuideCFG = TGuideCFG(AVSetPath());
}

// Writes the two interval keys of section Set with their fixed values (the heartbeat and the
// room keep-alive run on their own periods; the setting read back is the one of section
// Interval, which this leaves alone), the six switches and the six user-facing web addresses.
bool TkalChatCFG::Save() const {
    // Ports, servers, site values and state texts are not written, so changes to them in memory
    // last only until the next Load.
    try {
        IniFile ini = OpenForWrite();
        ini.WriteInteger("Set", "IntervalShakeHand", 30000);
        ini.WriteInteger("Set", "IntervalInRoom", 10000);
        ini.WriteBool("Set", "AutoLogin", AutoLogin);
        ini.WriteBool("Set", "HideLogin", HideLogin);
        ini.WriteBool("Set", "SoundNotify", SoundNotify);
        ini.WriteBool("Set", "DispAllFriend", DispAllFriend);
        ini.WriteBool("Set", "DispNickName", DispNickName);
        ini.WriteBool("Set", "SaveChatHistory", SaveChatHistory);
        ini.WriteString("URL", "AdLink", AdLink);
        ini.WriteString("URL", "Blog", Blog);
        ini.WriteString("URL", "Game", Game);
        ini.WriteString("URL", "GetFlash", GetFlash);
        ini.WriteString("URL", "SelectFlash", SelectFlash);
        ini.WriteString("URL", "Regist", Regist);
        if (ini.Save()) return true;
        DebugMsg("Config.ini: cannot write " + ini.Path().string());
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("Config.ini: cannot write: ") + e.what());
    }
    return false;
}

}  // namespace kal
