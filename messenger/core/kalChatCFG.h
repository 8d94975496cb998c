#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "messenger/core/GuideCFG.h"
#include "messenger/core/ServerList.h"
#include "platform/base/IniFile.h"

namespace kal {

// The messaging client's settings from Config.ini (servers, ports, intervals, switches, web
// addresses, state texts) and the values of the current session.
//
// Config.ini is read from the data folder when a copy is there, else from the program folder
// where it is installed; Save writes the data folder's copy (starting it from the installed
// one, so that the server list stays with it).
//
// The settings are used on the main thread. The session values are written by the token
// channel's receive thread and the main thread and read by the heartbeat thread, hence atomic.
class TkalChatCFG {
public:
    // Number of state texts that Config.ini gives (Msg0 ... Msg4); the user's own follow them
    // in StateMessages.
    static constexpr int kBuiltInStateMessages = 5;

    // Load fills serverList, the program's list of messaging servers.
    explicit TkalChatCFG(TServerList& serverList);
    TkalChatCFG(const TkalChatCFG&) = delete;
    TkalChatCFG& operator=(const TkalChatCFG&) = delete;

    // Reads Config.ini and AVSet.ini. Missing keys and non-numbers take the defaults; a server
    // entry that is missing or is not a cipher text is left out. When there is no Config.ini at
    // all, one is written with the defaults.
    void Load();
    // Writes the switches and the web addresses back (see the .cpp for which keys). False when
    // the file could not be written.
    bool Save() const;

    // The Config.ini that Load reads: the data folder's, else the installed one.
    static std::filesystem::path ReadPath();
    // The Config.ini that Save writes.
    static std::filesystem::path WritePath();
    // That file for writing, first copied from the installed one when it is not there yet, so
    // that what only the installation set stays in the copy that is read from then on. Throws
    // std::filesystem::filesystem_error when the copy cannot be made.
    static IniFile OpenForWrite();

    // Folders, set by Load.
    std::string AppPath;     // the program folder with a trailing '/'
    std::string AppDir;      // the program folder without it
    std::string CurrentDir;  // the working folder at Load
    bool WaveOutExists = false;
    bool VideoCaptureExists = false;

    // [ServerIM] Port: the token channel's server port; the command channel uses Port + 1.
    int ServerPort = 40000;
    // [ServerTrans] Port: the transfer server (peer transfers, remote desktop).
    int TransPort = 7500;
    // [Interval] IntervalShakeHand: kept, though the heartbeat runs on a fixed period.
    int IntervalShakeHand = 30000;

    // [Set]
    bool AutoLogin = false;
    bool HideLogin = false;
    bool SoundNotify = true;
    bool DispAllFriend = true;
    bool DispNickName = true;
    bool SaveChatHistory = true;
    int VideoSingle = 1000;  // sent in the media relay registrations
    std::string SiteMark = "0";
    std::string SiteName = "88vox";

    // State (automatic reply) texts: [StateMessage] Msg0 ... Msg4, then the user's own.
    std::vector<std::string> StateMessages;

    // [URL]
    std::string AdLink;
    std::string Blog;
    std::string Game;
    std::string GetFlash;
    std::string SelectFlash;
    std::string Regist;
    std::string AD;
    std::string upPassWord;

    // The device choice of the setup wizard, read by Load.
    TGuideCFG GuideCFG;

    // Session values. Addresses are network-order bytes, ports host order, ticks in ms.
    std::atomic<std::uint32_t> SessionServer{0};
    std::atomic<std::uint32_t> CipherKey{0};
    std::atomic<std::uint16_t> TokenPort{40000};
    std::atomic<std::uint16_t> CmdPort{40001};
    std::atomic<std::uint32_t> LastAnswerTick{0};
    // Main thread only.
    std::string DBPath;       // the open history database
    int AutoReplyIndex = -1;  // index into StateMessages; -1: no automatic reply

private:
    TServerList& serverList_;
};

}  // namespace kal
