#pragma once

#include <QWidget>
#include <cstdint>

#include "messenger/forms/UserInfoLayout.h"

namespace kal {
struct TUserRecord;
}

namespace kal::room {

// A member's profile in the chat room ("查看资料"), laid out as the messaging client's details
// window, with 用户等级 in place of the score. It shows what the room server's profile answer
// holds; level, alias and head picture stay empty and "更新" does nothing. It stays on top, is
// freed with the room window that owns it, and frees itself when closed.
class TfrmUserInfo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUserInfo(QWidget* owner);

    // The profile window of that user under `owner`: an open one is refreshed, otherwise a new
    // one is made; either way it is shown.
    static TfrmUserInfo* ShowProfile(QWidget* owner, const TUserRecord& profile);
    // The open profile window of the user under `owner`, or null.
    static TfrmUserInfo* Find(QWidget* owner, std::uint32_t userId);

    // Fills the boxes from the profile.
    void SetProfile(const TUserRecord& profile);
    std::uint32_t UserID() const { return userId_; }

    TUserInfoBoxes Boxes;

private:
    std::uint32_t userId_ = 0;
};

}  // namespace kal::room
