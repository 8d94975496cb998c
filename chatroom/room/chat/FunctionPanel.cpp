#include "chatroom/room/chat/FunctionPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

namespace kal::room {

TFunctionPanel::TFunctionPanel(QWidget* owner) : QWidget(owner) {}

TFunctionPanel::~TFunctionPanel() = default;

void TFunctionPanel::Init(const QString& path, const std::array<QString, 6>&) { ResPath = path; }

void TFunctionPanel::AddTarget(std::int32_t, const QString&) {}

void TFunctionPanel::RemoveTarget(std::int32_t) {}

std::int32_t TFunctionPanel::UserID() const { return 0; }

QString TFunctionPanel::NickName() const { return {}; }

bool TFunctionPanel::Stealth() const { return false; }

QToolButton* TFunctionPanel::Button(const QString&) const { return nullptr; }

}  // namespace kal::room
