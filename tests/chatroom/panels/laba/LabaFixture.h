/*
 * Writes a temporary picture folder and builds loudspeaker packets, so tests can feed a pane the
 * same kind of files and bytes it meets in use. PictureFolder creates the files first and then
 * loads the face catalogue from them; the folder lasts as long as the object. Message keeps its
 * texts in UTF-8 with defaults for an ordinary member's line, and Packet8003 turns it into GBK
 * bytes with the lengths filled in. A test changes the few fields it cares about and passes the
 * result to ShowLabaPacket.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/LoudspeakerRecord.h"
#include "platform/base/Gbk.h"

// A program folder for the loudspeaker tests whose Picture/ holds Laba/ (backgrounds 1 to 6, the
// kind icons), Resource/laba.gif, Gift30/car.gif and a face of the catalogue under Face/; and
// 8003 packets as the room server sends them.
namespace kal::room::laba_test {

// Names the face's files and is its id in Face.xml. In a message text the same id in braces stands
// for the face.
inline const std::string kFaceId = "0123456789abcdef0123456789ABCDEF";

class PictureFolder {
public:
    PictureFolder() {
        QDir(dir_.path()).mkpath("Picture");
        const QDir root(dir_.path() + "/Picture");
        root.mkpath("Laba");
        root.mkpath("Face");
        root.mkpath("Resource");
        root.mkpath("Gift30");
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        // The format is given explicitly because Qt has no GIF writer. The files hold PNG data
        // under .gif names, which are the names the panes ask for.
        for (int i = 1; i <= 6; ++i)
            picture.save(root.filePath("Laba/LabaBk_" + QString::number(i) + ".gif"), "PNG");
        for (int i = 0; i <= 2; ++i)
            picture.save(root.filePath("Laba/laba_" + QString::number(i) + ".gif"), "PNG");
        picture.save(root.filePath("Resource/laba.gif"), "PNG");
        // With a style sheet the panes show their backgrounds, as with the installed one.
        QFile css(root.filePath("Style.css"));
        css.open(QIODevice::WriteOnly);
        css.write("a { display: inline-block; min-width: 40px; min-height: 18px; }\n");
        css.close();
        picture.save(root.filePath("Gift30/car.gif"), "PNG");
        picture.fill(Qt::red);
        picture.save(root.filePath(QString::fromStdString("Face/" + kFaceId + ".gif")), "PNG");
        picture.save(root.filePath(QString::fromStdString("Face/" + kFaceId + "_s.bmp")), "BMP");
        QFile xml(root.filePath("Face/Face.xml"));
        xml.open(QIODevice::WriteOnly);
        xml.write(QByteArray::fromStdString(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACESETTING><CUSTOMFACEGROUP "
            "name=\"g\"><FACE id=\"" +
            kFaceId + "\" tip=\"t\"><FILEORG>" + kFaceId + ".gif</FILEORG><FILEFIXED>" + kFaceId +
            "_s.bmp</FILEFIXED></FACE></CUSTOMFACEGROUP></FACESETTING>"));
        // Closing flushes the buffered text to disk, which has to happen before the catalogue is
        // read on the next line.
        xml.close();
        faces_ = TEmotion(Path().toStdString() + "Face/");
    }

    // The program folder, and its picture folder.
    QString Program() const { return dir_.path() + "/"; }
    // Ends with a slash, as Program() does, so callers append file names directly.
    QString Path() const { return Program() + "Picture/"; }
    const TEmotion& Faces() const { return faces_; }

private:
    // Deletes the folder when the object goes, so paths and the reference from Faces() must not be
    // used beyond its life.
    QTemporaryDir dir_;
    TEmotion faces_;
};

// Sender type 5 makes the pane title the line with nickname and id; types 0 and 2 give the
// official and system titles instead.
struct Message {
    std::uint32_t Sender = 10001;
    std::string NickName = "阿强";
    std::uint32_t SenderType = 5;
    TLoudspeakerBlock Block;
    std::string Text = "<p></p>大家好";
    std::string LinkText;
    std::string LinkTarget;
};

// Takes its own copy because it writes the link lengths into the block. With the text 大家好 after
// its empty paragraph (13 bytes), link text 看这里 (6) and target RoomID:55 (9), the total is 28, and
// the text's length is what remains after both link lengths.
inline std::vector<std::uint8_t> Packet8003(Message m) {
    const std::string text = Gbk::FromUtf8(m.Text), linkText = Gbk::FromUtf8(m.LinkText),
                      linkTarget = Gbk::FromUtf8(m.LinkTarget);
    // Lengths count GBK bytes, so they are taken after the conversion, and they must be set before
    // Encode() below.
    m.Block.LinkTextLength = static_cast<std::uint32_t>(linkText.size());
    m.Block.LinkTargetLength = static_cast<std::uint32_t>(linkTarget.size());
    const std::string all = text + linkText + linkTarget;
    // The fixed part is 106 bytes: the total stands at offset 98, the sender type at 102, and the
    // texts follow in the order text, link text, link target.
    ByteWriter w(106 + all.size());
    w.U32(824156).U32(8003).U32(m.Sender).U32(0);
    Gbk::WriteShortUtf8(w, m.NickName, 30);
    w.Bytes(m.Block.Encode()).U32(static_cast<std::uint32_t>(all.size())).U32(m.SenderType);
    w.Bytes(all);
    return w.Take();
}

}  // namespace kal::room::laba_test
