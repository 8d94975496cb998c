#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace kal {

// The one crossing between the engines' UTF-8 text and the windows' QString.
inline QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string S(const QString& text) { return text.toStdString(); }

// A file system path as the windows hand it to Qt (paths are UTF-8 on this platform).
inline QString QPath(const std::filesystem::path& path) { return Q(path.native()); }

}  // namespace kal
