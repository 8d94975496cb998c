#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a file transfer session needs of the windows: the transcript that holds its card, the
// chat window's dialogs and recorded links, and the main window. The windows implement these;
// tests put recording fakes in their place. All text is UTF-8.
namespace kal {

// The transcript of the one-to-one window that shows the session's card. Main thread only.
// A change aimed at an id that the page does not hold does nothing.
class TransferCardView {
public:
    virtual ~TransferCardView() = default;
    // Appends HTML of our own at the end of the transcript and scrolls to it.
    virtual void AppendHtml(const std::string& html) = 0;
    // The element's inner HTML := html.
    virtual void SetInnerHtml(const std::string& id, const std::string& html) = 0;
    // One property of the element's style, e.g. ("width", "40%") or ("display", "block").
    virtual void SetStyle(const std::string& id, const std::string& property,
                          const std::string& value) = 0;
    // One attribute of the element, e.g. ("src", a picture path).
    virtual void SetAttribute(const std::string& id, const std::string& name,
                              const std::string& value) = 0;
};

// The one-to-one chat window that owns the session: its dialogs (owned by the window, modal)
// and the links that open or save a file our own code put in place. Main thread only.
class TransferWindow {
public:
    virtual ~TransferWindow() = default;
    // The save dialog, preset to presetFile with the default extension (without the dot);
    // the chosen file, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const std::string& presetFile,
                                                      const std::string& defaultExtension) = 0;
    // A Yes/No box with a question icon; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // A message box with an error icon.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // The link target (without "about:blank") that opens `path` with the desktop, or offers to
    // save a copy of it. Cards carry these opaque keys, never the path itself.
    virtual std::string RecordOpenFileLink(const std::string& path) = 0;
    virtual std::string RecordSaveFileLink(const std::string& path) = 0;
};

// The main window's side of the sessions. SendCommand, TransferStart and TransferDone are
// called on the main thread; PostToMain from any thread.
class TransferHost {
public:
    virtual ~TransferHost() = default;
    // A command record (50001-50006) enciphered to the messaging server (TkalUDP.SendEnc).
    virtual void SendCommand(const std::vector<std::uint8_t>& record) = 0;
    // The same, and `onGiveUp` runs on the main thread when the command never reached the
    // server. A host that cannot tell only sends it.
    virtual void SendWatchedCommand(const std::vector<std::uint8_t>& record,
                                    std::function<void()> onGiveUp) {
        SendCommand(record);
    }
    // Runs task on the main thread, later, in order (a queued call).
    virtual void PostToMain(std::function<void()> task) = 0;
    // WM_IM_TRANSFER_START (1930): the main window switches its 50 ms transfer timer on.
    virtual void TransferStart() = 0;
    // WM_CHAT_TRANSFER_DONE (5158) to the chat window `chatWindow`, carrying the key of the
    // session that completed; the window answers with RemoveByKey.
    virtual void TransferDone(std::uint32_t chatWindow, const std::string& transferKey) = 0;
};

}  // namespace kal
