#pragma once

class QCoreApplication;

namespace kal {

// Loads Qt's own Chinese translations (qtbase_zh_CN and the catalogues beside it) into `app`,
// whatever the desktop's language: the programs speak Chinese, so standard buttons (确定, 是,
// 否...) and file dialogs must too. Called by each program's main right after its application
// object exists. False when the translations are not installed (Qt's English stays).
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace kal
