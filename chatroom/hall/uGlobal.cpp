/*
 * Holds the program's shared objects as function-local statics and ties them to the configuration
 * and the skins. InitGlobals makes the cipher first, then fills the configuration, then reads the
 * skin list and applies the chosen skin. Applying a skin goes from its name through Skin.ini to a
 * style sheet, and the name is stored only after the sheet was accepted.
 */
#include "chatroom/hall/uGlobal.h"

#include <QApplication>

#include "messenger/core/kalChatCFG.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;

constexpr char kDefaultSkinName[] = "默认";
constexpr std::string_view kDefaultSkinFile = "kalroom.qss";
constexpr std::string_view kSheetSuffix = ".qss";

fs::path SkinIni(const fs::path& folder) { return folder / "Skin" / "Skin.ini"; }

// The skin name that platform/ui's skins know: the file name without ".qss"; empty when the
// file is not a style sheet.
QString SheetName(const std::string& file) {
    // "kalroom.qss" gives "kalroom"; a bare ".qss" has no name left and gives empty.
    if (file.size() <= kSheetSuffix.size() || !file.ends_with(kSheetSuffix)) return {};
    return Q(file.substr(0, file.size() - kSheetSuffix.size()));
}

void WriteSkinIndex(const QString& name) {
    try {
        IniFile ini = ::kal::TkalChatCFG::OpenForWrite();
        ini.WriteString("Set", "SkinIndex", S(name));
        if (ini.Save()) return;
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("Config.ini: ") + e.what());
    }
    // Reached both when Save fails and after the exception above. The failure is only logged, so
    // the skin stays applied for this run.
    DebugMsg("Config.ini: cannot write the skin");
}

}  // namespace

TEncrypt& RoomEncrypt() {
    // Constructed at the first call; if the constructor throws, nothing is kept and the next call
    // tries again.
    static TEncrypt encrypt;
    return encrypt;
}

TkalChatCFG& RoomConfig() {
    static TkalChatCFG config;
    return config;
}

THallUserInfo& HallUser() {
    static THallUserInfo user;
    return user;
}

QStringList& SkinList() {
    static QStringList list;
    return list;
}

QString& SkinName() {
    static QString name = QString::fromUtf8(kDefaultSkinName);
    return name;
}

namespace {
TEmotion& FaceCatalogueObject() {
    static TEmotion catalogue;
    return catalogue;
}
}  // namespace

const TEmotion& FaceCatalogue() { return FaceCatalogueObject(); }

void LoadFaceCatalogue(const fs::path& programFolder) {
    // Replaces the contents of the one object, so references from FaceCatalogue stay valid.
    FaceCatalogueObject() = TEmotion((programFolder / "Picture" / "Face").string() + "/");
}

void InitGlobals(SecretStore& secrets) {
    // Called for its construction: a missing key throws here, before the configuration is touched.
    RoomEncrypt();
    TkalChatCFG& config = RoomConfig();
    config.SetSecretStore(&secrets);
    config.Load();
    config.LoadLoginSet();
    HallUser();
    // Must precede ApplySkin, because it sets SkinName from Config.ini.
    LoadSkinList(Folders::ProgramDir());
    ApplySkin(SkinName());
}

void LoadSkinList(const fs::path& folder) {
    const IniFile skins(SkinIni(folder));
    SkinList().clear();
    for (const std::string& name : skins.ReadSection("Skin")) SkinList().append(Q(name));
    const IniFile config(::kal::TkalChatCFG::ReadPath());
    SkinName() = Q(config.ReadString("Set", "SkinIndex", kDefaultSkinName));
}

bool ApplySkin(const QString& name) {
    const IniFile skins(SkinIni(Folders::ProgramDir()));
    const QString sheet = SheetName(skins.ReadString("Skin", S(name), kDefaultSkinFile));
    // Leaving here keeps SkinName and Config.ini at the previous skin.
    if (sheet.isEmpty() || !::kal::ApplySkin(nullptr, sheet)) return false;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(CurrentSkinStyleSheet());
    SkinName() = name;
    WriteSkinIndex(name);
    return true;
}

}  // namespace kal::room
