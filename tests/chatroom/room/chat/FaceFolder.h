#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

// A face folder for the picker's tests: Face.xml over still bitmaps (20 x 20, magenta corner
// to be keyed out) and animated pictures, written into a temporary directory.
namespace kal::room::chat_test {

struct TestFace {
    std::string id;
    std::string tip;
    QColor colour;          // the still picture's face colour
    bool withStill = true;  // a still file exists
    bool withAnimated = true;
};

struct TestGroup {
    std::string name;
    std::vector<TestFace> faces;
};

inline std::string TestFaceId(int n) {
    std::string id = "F" + std::to_string(n);
    return id + std::string(32 - id.size(), 'x');
}

class FaceFolder {
public:
    explicit FaceFolder(const std::vector<TestGroup>& groups) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACESETTING>\n";
        for (const TestGroup& group : groups) {
            xml += " <CUSTOMFACEGROUP name=\"" + group.name + "\">\n";
            for (const TestFace& face : group.faces) {
                xml += "  <FACE id=\"" + face.id + "\" tip=\"" + face.tip + "\"><FILEORG>" +
                       face.id + ".gif</FILEORG><FILEFIXED>" + face.id +
                       "_s.bmp</FILEFIXED></FACE>\n";
                if (face.withStill) Still(face.colour).save(File(face.id + "_s.bmp"), "BMP");
                if (face.withAnimated) Animated(face.colour).save(File(face.id + ".gif"), "PNG");
            }
            xml += " </CUSTOMFACEGROUP>\n";
        }
        xml += "</FACESETTING>\n";
        QFile file(File("Face.xml"));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(xml));
    }

    std::string Path() const { return dir_.path().toStdString() + "/"; }
    QString File(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name));
    }

    // A still: magenta background (the bottom-left pixel), a filled square of the colour.
    static QImage Still(const QColor& colour) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        for (int y = 4; y < 16; ++y)
            for (int x = 4; x < 16; ++x) image.setPixelColor(x, y, colour);
        return image;
    }
    // The "animated" picture: one bigger frame of the colour (the picker only shows it).
    static QImage Animated(const QColor& colour) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

private:
    QTemporaryDir dir_;
};

}  // namespace kal::room::chat_test
