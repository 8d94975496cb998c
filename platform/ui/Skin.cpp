#include "platform/ui/Skin.h"

#include <QFile>
#include <QWidget>

#include "platform/base/Folders.h"

namespace kal {
namespace {

// Far above any real sheet; keeps a wrong file from being read whole.
constexpr qint64 kMaxSheetBytes = 4 * 1024 * 1024;

struct CurrentSkin {
    QString name;
    QString sheet;
};

CurrentSkin& Current() {
    static CurrentSkin current;
    return current;
}

}  // namespace

QString SkinStyleSheet(const QString& name) {
    const std::string plain = name.toStdString();
    // Skin names come from settings files; one that would leave the Skin folder is no skin.
    if (name.isEmpty() || Folders::SafeBaseName(plain) != plain) return {};
    const auto path = Folders::InsideFolder(Folders::ProgramDir() / "Skin", plain + ".qss");
    if (!path) return {};
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSheetBytes) return {};
    return QString::fromUtf8(file.readAll());
}

bool ApplySkin(QWidget* w, const QString& name) {
    const QString sheet = SkinStyleSheet(name);
    if (sheet.isEmpty()) return false;
    if (w) w->setStyleSheet(sheet);
    Current() = {name, sheet};
    return true;
}

QString CurrentSkinName() { return Current().name; }

QString CurrentSkinStyleSheet() { return Current().sheet; }

}  // namespace kal
