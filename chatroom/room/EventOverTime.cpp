/*
 * Holds the pending requests in the order they were registered and turns each one left waiting too
 * long into one message for OnOverTime. Add and Remove both find their entry through IndexOf.
 * Nothing expires by itself: entries leave on time only if Check is called repeatedly.
 */
#include "chatroom/room/EventOverTime.h"

namespace kal::room {

int TEventOverTime::IndexOf(std::int32_t command, std::int32_t userId) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].Command == command && entries_[i].UserID == userId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The index holds only until an entry is taken out, since later entries then move down.
int TEventOverTime::Add(std::int32_t command, std::int32_t userId) {
    if (const int index = IndexOf(command, userId); index >= 0) return index;
    entries_.push_back({command, userId, clock_.Now()});
    return static_cast<int>(entries_.size()) - 1;
}

void TEventOverTime::Remove(std::int32_t command, std::int32_t userId) {
    if (const int index = IndexOf(command, userId); index >= 0) {
        entries_.erase(entries_.begin() + index);
    }
}

void TEventOverTime::Check() {
    const std::uint32_t now = clock_.Now();
    // Going from the end keeps the indexes still to visit valid after an erase.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (i >= entries_.size()) continue;  // a handler cleared the list
        const Entry entry = entries_[i];
        // Unsigned subtraction survives the tick's wrap: registered at 4294967000 and checked at
        // 9704, the entry has waited 296 + 9704 = 10000 and is reported.
        if (now - entry.Tick < kLimit) continue;
        // Erased before the handler runs, so the handler can register the same pair anew; that is
        // also why entry is a copy.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        if (OnOverTime) OnOverTime(OverTimeText(entry.Command, entry.UserID));
    }
}

std::string TEventOverTime::OverTimeText(std::int32_t command, std::int32_t userId) {
    const std::string id = std::to_string(userId);
    std::string what;
    switch (command) {
        case 19001:
            what = "查看用户(" + id + ")信息失败!";
            break;
        case 19003:
            what = "踢用户(" + id + ")出房间时失败!";
            break;
        case 19009:
            what = "查看用户(" + id + ")IP失败！";
            break;
        case 20020:
            what = "给用户(" + id + ")送礼失败!";
            break;
        case 20030:
            what = "兑换礼品不成功!";
            break;
        case 20091:
            what = "打开用户(" + id + ")私麦失败!";
            break;
        case 30001:
            what = "请求上麦无应答!";
            break;
        // An unlisted command gets just the two fixed parts of the text.
        default:
            break;
    }
    return "网络超时!" + what + "请稍候再试!";
}

}  // namespace kal::room
