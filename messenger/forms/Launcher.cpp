/*
 * Starts the companion programs as detached processes and sends a running room hall the room to
 * enter. Each Run function first checks what must hold, tells the user what is missing, and only
 * then reaches Start, which logs a failed start. The hall is found through a local endpoint whose
 * name is HallClass with HallCaption.
 */
#include "messenger/forms/Launcher.h"

#include <QUrl>
#include <optional>
#include <string>
#include <system_error>

#include "messenger/core/LaunchWords.h"
#include "messenger/core/UserRecord.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/forms/frmShowWeb.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Keys.h"
#include "platform/base/Registry.h"
#include "platform/ipc/DetachedProcess.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChatRoomFile = "88vox";
constexpr const char* kSetupWizardFile = "Calibra";
constexpr const char* kGameLobbyFile = "Joynest";

void Tell(const char* text, bool modal) {
    TfrmShowMessage::ShowMessageBox(QString::fromUtf8(text), modal);
}

bool HallRuns(std::uint32_t ownUserId) {
    return LocalEndpoint::Exists(HallClass(), HallCaption(ownUserId));
}

// Where the game lobby stands, as its registry key tells.
struct GameLobby {
    enum class State { NotInstalled, Damaged, Present } state = State::NotInstalled;
    fs::path program;
};

GameLobby LocateGameLobby() {
    std::optional<Registry> registry;
    try {
        registry.emplace();
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("registry: ") + e.what());
        // A registry that cannot be opened counts as not installed, so the user is sent to the
        // download page instead of seeing an exception.
        return {};
    }
    if (!registry->KeyExists(kGameLobbyKey)) return {};
    // Only an absolute folder names a program; an empty or relative one is as good as damaged.
    const fs::path folder = registry->ReadString(kGameLobbyKey, kGameLobbyPathValue).value_or("");
    std::error_code ec;
    // With the error_code overload an unreachable path gives false rather than throwing, and so
    // ends as Damaged.
    if (!folder.is_absolute() || !fs::is_regular_file(folder / kGameLobbyFile, ec)) {
        return {GameLobby::State::Damaged, {}};
    }
    return {GameLobby::State::Present, folder / kGameLobbyFile};
}

void OpenDownloadPage(std::string_view page) { WebLinks::OpenOutside(QUrl(Q(page))); }

void Start(const fs::path& program, std::string_view input) {
    if (!StartDetached(program, input)) DebugMsg("cannot start " + program.string());
}

}  // namespace

QString HallClass() { return QStringLiteral("TfrmRoomHall"); }

// The caption contains the account's id, for example "房间大厅(1001)", so halls of different accounts
// on one machine are told apart.
QString HallCaption(std::uint32_t ownUserId) {
    return QStringLiteral("房间大厅(%1)").arg(ownUserId);
}

fs::path ChatRoomProgram() { return Folders::ProgramDir() / kChatRoomFile; }

fs::path SetupWizardProgram() { return Folders::ProgramDir() / kSetupWizardFile; }

void RunChatRoom(const TUserRecord& ownUser, std::uint32_t userId, std::string_view password) {
    // A userId of 0 skips the login check, so the chat room can be started without an account
    // being logged in.
    if (userId != 0 && !ownUser.IsLoggedIn()) return Tell("没有登录，请先登录！", false);
    if (HallRuns(ownUser.UserID)) return Tell("聊天室已经运行！", false);
    TLaunchWords words;
    try {
        // Throws KeyMissing when a key it needs is absent; that is logged and nothing is started.
        words = MakeLaunchWords(userId, password);
    } catch (const KeyMissing& e) {
        DebugMsg(std::string("chat room not started: ") + e.what());
        return;
    }
    Start(ChatRoomProgram(), words.Line());
}

bool EnterChatRoom(std::uint32_t ownUserId, std::uint32_t roomId) {
    const QString caption = HallCaption(ownUserId);
    // Send is tested too, because the hall may close between the two calls. Either failure leads
    // to the same message and false.
    if (LocalEndpoint::Exists(HallClass(), caption) &&
        LocalEndpoint::Send(HallClass(), caption, LocalMessage{WM_ENTER_ROOM, roomId, 0, {}})) {
        return true;
    }
    Tell("请先运行聊天室大厅", false);
    return false;
}

void RunGameLobby(const TUserRecord& ownUser, std::string_view downloadPage) {
    if (!ownUser.IsLoggedIn()) return Tell("没有登录，请先登录！", false);
    const GameLobby lobby = LocateGameLobby();
    switch (lobby.state) {
        case GameLobby::State::NotInstalled:
            Tell("游戏中心未安装！请先下载安装！", true);
            return OpenDownloadPage(downloadPage);
        case GameLobby::State::Damaged:
            Tell("游戏中心文件损坏！请重新下载安装！", true);
            return OpenDownloadPage(downloadPage);
        case GameLobby::State::Present:
            break;
    }
    // Reached only for Present, the one state in which program is filled in.
    Start(lobby.program, GameLobbyLine(ownUser.UserID, ownUser.UserPwd));
}

void RunSetupWizard() { Start(SetupWizardProgram(), {}); }

}  // namespace kal
