// The test hook's verbs for the room's media: the microphone panels and the own sender
// (RoomTestControl.h lists them).
#include <QFile>
#include <QPixmap>
#include <QStringList>

#include "avengine/kalAVSend.h"
#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/kalAVRecv.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {
namespace {

const QStringList kMediaVerbs{"mics", "avsend", "micshot", "micpicture"};

QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A filled slot reads slot, user, active, own picture, audio, video, such as "2:1001:1:0:1:1"; an
// empty one reads "2:none".
QString PanelState(int slot, const TkalAVRecv* panel) {
    if (!panel) return QStringLiteral("%1:none").arg(slot);
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(slot)
        .arg(panel->UserID())
        .arg(Flag(panel->Active()), Flag(panel->OwnPicture()), Flag(panel->PlaysAudio()),
             Flag(panel->ShowsVideo()));
}

}  // namespace

bool IsMediaTestVerb(const QString& verb) { return kMediaVerbs.contains(verb); }

// "mics" and "avsend" ignore `rest`; the two picture verbs need exactly a slot and a file, and
// answer NONE otherwise.
QString MediaTestCommand(TfrmChatMulti& room, const QString& verb, const QString& rest) {
    if (verb == "mics") {
        QStringList panels;
        for (int slot = 0; slot < static_cast<int>(room.MicPanels.size()); ++slot)
            panels << PanelState(slot, room.MicPanels[slot]);
        return panels.join('|');
    }
    if (verb == "avsend") {
        TkalAVSend& send = room.AVSender();
        return QStringList{Flag(send.Sending()), Flag(send.SendUDP().Registered()),
                           Flag(send.CapturePaused()), Flag(send.AudioEnabled())}
            .join('|');
    }
    // "micshot <slot> <file>", "micpicture <slot> <file>".
    const QStringList words = rest.trimmed().split(' ', Qt::SkipEmptyParts);
    bool numeric = false;
    // With no words at all, value(0) is an empty string, which does not convert and leaves
    // `numeric` false.
    const int slot = words.value(0).toInt(&numeric);
    // The range is tested before MicPanels is indexed. A file path with a space splits into more
    // than two words and gives NONE.
    if (words.size() != 2 || !numeric || slot < 0 ||
        slot >= static_cast<int>(room.MicPanels.size()) || !room.MicPanels[slot])
        return QStringLiteral("NONE");
    TkalAVRecv& panel = *room.MicPanels[slot];
    if (verb == "micshot")
        return panel.grab().save(words[1], "PNG") ? QStringLiteral("OK") : QStringLiteral("NONE");
    const TVideoDisplay* display = panel.Display();
    if (!display || !display->HasPicture()) return QStringLiteral("NONE");
    int width = 0, height = 0;
    const std::vector<std::uint8_t> bgr = display->SourcePicture(width, height);
    QFile file(words[1]);
    // A write that stores fewer bytes than the picture has counts as a failure.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bgr.data()), static_cast<qint64>(bgr.size())) !=
            static_cast<qint64>(bgr.size()))
        return QStringLiteral("NONE");
    // The file holds bare pixel bytes with no header, so the answer carries the size needed to
    // read it, then the frames shown: "320 240 57".
    return QStringLiteral("%1 %2 %3").arg(width).arg(height).arg(display->FramesShown());
}

}  // namespace kal::room
