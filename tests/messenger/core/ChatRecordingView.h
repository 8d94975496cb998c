/*
 * Records what the engine asks of its windows, so that tests can check it without a user
 * interface. The overrides append their arguments to a list or raise a counter, and none of them
 * calls back into the engine. Order is kept within one list but not between lists, so a test can't
 * tell from here whether a sound came before a tip. A fresh view starts with empty lists and zero
 * counters, and nothing resets them between calls.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "messenger/core/ChatIMView.h"

namespace kal::test {

// What the conversation handlers asked of the windows, in order.
struct ChatRecordingView : TChatIMView {
    std::vector<std::uint32_t> chatArrived, tempArrived, crowdArrived, removedCrowds;
    std::vector<std::pair<std::uint32_t, std::string>> chatTips;
    std::vector<std::pair<std::string, std::string>> multiTips;
    std::vector<std::string> flashes, sounds;
    // Window, message, wParam and lParam, in the order of PostCrowdMessage's parameters.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> crowdPosts;
    std::vector<TMultiChatMessage> multiMessages;
    std::vector<TMultiJoinNotice> joins;
    std::vector<TMultiLeaveNotice> leaves;
    // The notice together with the address of the picture that was to be shown for it.
    std::vector<std::pair<TMultiMagicEmotion, std::string>> multiMagic;
    std::vector<TAVNotice> av;
    std::vector<TPeerNotice> files, desktops;
    std::vector<std::uint32_t> requestsSent;  // friend-request answers: the tests' markers
    std::vector<std::string> historyNotices;
    std::vector<TSentChatMessage> notDelivered;
    // Set it to false before the engine runs to try the path where no window takes the undelivered
    // message back.
    bool windowOpen = true;  // what MessageNotDelivered answers
    int tipTimers = 0, crowdTimers = 0, recentRebuilds = 0, friendRebuilds = 0, crowdRebuilds = 0;

    void ChatMessageArrived(std::uint32_t id) override { chatArrived.push_back(id); }
    void TempChatMessageArrived(std::uint32_t id) override { tempArrived.push_back(id); }
    void RebuildRecentNodes() override { ++recentRebuilds; }
    void HistoryNotSaved(const std::string& text) override { historyNotices.push_back(text); }
    void RebuildFriendNodes() override { ++friendRebuilds; }
    void RebuildCrowdNodes() override { ++crowdRebuilds; }
    void ShowChatTip(std::uint32_t id, const std::string& tip) override {
        chatTips.emplace_back(id, tip);
    }
    void ShowMagicEmotion(const std::string& url) override { flashes.push_back(url); }
    // The message is recorded before the answer is given, so a closed window leaves an entry in
    // notDelivered too.
    bool MessageNotDelivered(const TSentChatMessage& m) override {
        notDelivered.push_back(m);
        return windowOpen;
    }
    void EnableTipTimer() override { ++tipTimers; }
    void PlaySound(const std::string& file) override { sounds.push_back(file); }
    void EnableCrowdTimer() override { ++crowdTimers; }
    void CrowdMessageArrived(std::uint32_t id) override { crowdArrived.push_back(id); }
    void PostCrowdMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                          std::uint32_t lParam) override {
        crowdPosts.emplace_back(window, message, wParam, lParam);
    }
    void RemoveCrowdNode(std::uint32_t id) override { removedCrowds.push_back(id); }
    void MultiChatMessageArrived(const TMultiChatMessage& m) override {
        multiMessages.push_back(m);
    }
    void ShowMultiTip(const std::string& session, const std::string& tip) override {
        multiTips.emplace_back(session, tip);
    }
    void RouteMultiJoin(const TMultiJoinNotice& n) override { joins.push_back(n); }
    void RouteMultiLeave(const TMultiLeaveNotice& n) override { leaves.push_back(n); }
    void RouteMultiMagicEmotion(const TMultiMagicEmotion& n, const std::string& url) override {
        multiMagic.emplace_back(n, url);
    }
    void AVNotice(const TAVNotice& n) override { av.push_back(n); }
    void FileTransferNotice(const TPeerNotice& n) override { files.push_back(n); }
    void DesktopNotice(const TPeerNotice& n) override { desktops.push_back(n); }
    // Only the id is kept; the text that comes with it is dropped.
    void FriendRequestSent(std::uint32_t id, const std::string&) override {
        requestsSent.push_back(id);
    }

    // Everything a window would have been shown.
    std::size_t Shown() const {
        // One number lets a test state that a packet had no visible effect. The sum is written by
        // hand, so a new list or counter has to be added here or such a test would overlook it.
        // requestsSent and historyNotices are not part of it; a result of 0 says nothing about
        // those two. The counters are added as ints and converted once, which is harmless as they
        // only go up from 0.
        return chatArrived.size() + tempArrived.size() + crowdArrived.size() +
               removedCrowds.size() + chatTips.size() + multiTips.size() + flashes.size() +
               sounds.size() + notDelivered.size() + crowdPosts.size() + multiMessages.size() +
               joins.size() + leaves.size() + multiMagic.size() + av.size() + files.size() +
               desktops.size() +
               static_cast<std::size_t>(tipTimers + crowdTimers + recentRebuilds + friendRebuilds +
                                        crowdRebuilds);
    }
};

}  // namespace kal::test
