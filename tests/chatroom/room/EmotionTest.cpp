/*
 * Checks the face catalogue read from Face.xml and the conversion between face codes in braces and
 * picture tags. FaceFolder supplies a temporary folder, the XML builders write the catalogue file,
 * and TEmotion loads it together with the pictures that exist on disk. The pictures must therefore
 * be in place before a TEmotion is constructed. A face is listed if its still picture exists,
 * while turning its code into a tag also needs the animated one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "chatroom/room/Emotion.h"

namespace kal::room {
namespace {

// Ids of 32 letters and digits, each face with a different first letter.
std::string FaceId(char first) { return std::string(1, first) + std::string(31, '0'); }

// A face folder in a temporary directory: Face.xml and whichever picture files a test asks for.
class FaceFolder {
public:
    FaceFolder() { EXPECT_TRUE(dir_.isValid()); }

    std::string Path() const { return dir_.path().toStdString() + "/"; }
    // An ASSERT failure here leaves only this helper, and the calling test goes on. The file is
    // closed when the QFile goes out of scope, so it is complete once the call returns.
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The same few bytes serve as .gif and .bmp, since these tests depend on which files exist and
    // not on what they show.
    void Touch(const std::string& name) const { Write(QString::fromStdString(name), "GIF89a"); }
    // A face element with its two file names.
    static std::string Face(const std::string& id, const std::string& tip = "tip") {
        // The texts go into the XML as they are, so a caller must not pass characters that XML
        // would need escaped.
        return "<FACE id=\"" + id + "\" tip=\"" + tip + "\"><FILEORG>" + id +
               ".gif</FILEORG><FILEFIXED>" + id + "_s.bmp</FILEFIXED></FACE>";
    }
    // Both pictures of a face.
    void Pictures(const std::string& id) const {
        Touch(id + ".gif");
        Touch(id + "_s.bmp");
    }

private:
    QTemporaryDir dir_;
};

// The root element must be FACESETTING in capitals for the catalogue to be accepted.
std::string Catalogue(const std::string& groups) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACESETTING>" + groups + "</FACESETTING>";
}

std::string Faces(std::initializer_list<std::string> ids) {
    std::string faces;
    for (const std::string& id : ids) faces += FaceFolder::Face(id);
    return faces;
}

std::vector<std::string> Ids(const TEmotionGroup& group) {
    std::vector<std::string> ids;
    for (const TEmotionInfo& face : group.Faces) ids.push_back(face.Id);
    return ids;
}

TEST(Emotion, GroupsKeepFileOrderAndFacesWithoutAStillTakeNoImage) {
    FaceFolder folder;
    const std::string a = FaceId('a'), b = FaceId('b'), c = FaceId('c'), d = FaceId('d'),
                      e = FaceId('e');
    for (const std::string& id : {a, c, d}) folder.Pictures(id);
    folder.Touch(b + ".gif");  // b has no still picture
    folder.Touch(e + ".gif");  // nor has e, the only face of its group
    // The comment, the loose text and the OTHER element with its own FACE are there to be passed
    // over: they add neither a group nor a face.
    folder.Write("Face.xml",
                 QByteArray::fromStdString(Catalogue(
                     "<CUSTOMFACEGROUP name=\"默认\">" + Faces({a, b, c}) +
                     "</CUSTOMFACEGROUP><!-- a comment -->text<OTHER><FACE id=\"x\"/></OTHER>"
                     "<CUSTOMFACEGROUP name=\"空组\">" +
                     FaceFolder::Face(e) + "</CUSTOMFACEGROUP><CUSTOMFACEGROUP name=\"VIP\">" +
                     FaceFolder::Face(d) + "</CUSTOMFACEGROUP>")));

    const TEmotion catalogue(folder.Path());
    ASSERT_EQ(catalogue.Groups().size(), 3u);
    EXPECT_EQ(catalogue.Groups()[0].Name, "默认");
    EXPECT_EQ(Ids(catalogue.Groups()[0]), (std::vector<std::string>{a, c}));
    // FirstImage is the number of faces kept in the groups before. The first group keeps a and c,
    // so the empty second group and the third both start at 2, and d brings the total to 3.
    EXPECT_EQ(catalogue.Groups()[0].FirstImage, 0);
    EXPECT_EQ(catalogue.Groups()[1].Name, "空组");
    EXPECT_TRUE(catalogue.Groups()[1].Faces.empty());
    EXPECT_EQ(catalogue.Groups()[1].FirstImage, 2);
    EXPECT_EQ(Ids(catalogue.Groups()[2]), (std::vector<std::string>{d}));
    EXPECT_EQ(catalogue.Groups()[2].FirstImage, 2);
    EXPECT_EQ(catalogue.ImageCount(), 3);
    EXPECT_EQ(catalogue.BaseFolder(), folder.Path());

    const TEmotionInfo face = catalogue.FindFace(c);
    EXPECT_EQ(face.FileOrg, folder.Path() + c + ".gif");
    EXPECT_EQ(face.FileFixed, folder.Path() + c + "_s.bmp");
    EXPECT_TRUE(catalogue.FaceExists(d));
    EXPECT_FALSE(catalogue.FaceExists(b));
    // An unknown id gives back an info with an empty Id, not an error.
    EXPECT_TRUE(catalogue.FindFace(b).Id.empty());
    EXPECT_FALSE(catalogue.FaceExists(""));
}

TEST(Emotion, IdsAndTipsAreCutToTheirShortStrings) {
    FaceFolder folder;
    const std::string longId = FaceId('f') + "EXTRA";
    const std::string cut = FaceId('f');
    // The picture carries the full 37-character name, because only the id is cut to 32 and not the
    // file names in the elements.
    folder.Touch(longId + "_s.bmp");
    // 16 two-byte characters: 32 bytes, cut to 15 characters (30 bytes); 30 ASCII stay whole.
    const std::string wide = "一二三四五六七八九十甲乙丙丁戊己";
    const std::string ascii(31, 't');
    // This face has no .gif either: a missing animated picture does not keep a face out of its
    // group.
    folder.Touch(FaceId('g') + "_s.bmp");
    folder.Write("Face.xml", QByteArray::fromStdString(Catalogue(
                                 "<CUSTOMFACEGROUP name=\"g\">" + FaceFolder::Face(longId, wide) +
                                 FaceFolder::Face(FaceId('g'), ascii) + "</CUSTOMFACEGROUP>")));
    const TEmotion catalogue(folder.Path());
    ASSERT_EQ(catalogue.Groups().at(0).Faces.size(), 2u);
    const TEmotionInfo& first = catalogue.Groups()[0].Faces[0];
    EXPECT_EQ(first.Id, cut);
    EXPECT_EQ(first.Tip, "一二三四五六七八九十甲乙丙丁戊");
    EXPECT_EQ(catalogue.Groups()[0].Faces[1].Tip, std::string(30, 't'));
}

// The still's existence must be judged by the last FILEFIXED: first_s.bmp is never created, so a
// check made at the first element would drop the face.
TEST(Emotion, ALaterFileElementOverwritesAnEarlierOne) {
    FaceFolder folder;
    const std::string id = FaceId('h');
    folder.Touch("second_s.bmp");
    folder.Write("Face.xml",
                 QByteArray::fromStdString(Catalogue(
                     "<CUSTOMFACEGROUP name=\"g\"><FACE id=\"" + id +
                     "\" tip=\"t\"><FILEFIXED>first_s.bmp</FILEFIXED><FILEORG>sub\\" + id +
                     ".gif</FILEORG><FILEFIXED>second_s.bmp</FILEFIXED></FACE>"
                     "</CUSTOMFACEGROUP>")));
    const TEmotion catalogue(folder.Path());
    const TEmotionInfo face = catalogue.FindFace(id);
    EXPECT_EQ(face.FileFixed, folder.Path() + "second_s.bmp");
    // The backslash from the XML becomes a slash, which turns the name into a path below the face
    // folder.
    EXPECT_EQ(face.FileOrg, folder.Path() + "sub/" + id + ".gif");  // written on Windows
}

TEST(Emotion, AnUnusableCatalogueFileGivesAnEmptyCatalogue) {
    const std::string id = FaceId('k');
    const std::string group =
        "<CUSTOMFACEGROUP name=\"g\">" + FaceFolder::Face(id) + "</CUSTOMFACEGROUP>";
    // An absent xml value means that no Face.xml is written at all, unlike a file with unusable
    // content.
    const struct {
        const char* name;
        std::optional<std::string> xml;
    } cases[] = {
        {"missing", std::nullopt},
        {"another root", "<FACES>" + group + "</FACES>"},
        {"root in other case", "<facesetting>" + group + "</facesetting>"},
        {"cut short", Catalogue(group).substr(0, 80 + group.size() / 2)},
        {"not XML", "{\"faces\": []}"},
    };
    for (const auto& c : cases) {
        FaceFolder folder;
        // Both pictures exist in every case, so an empty result can only be due to the catalogue
        // file.
        folder.Pictures(id);
        if (c.xml) folder.Write("Face.xml", QByteArray::fromStdString(*c.xml));
        const TEmotion catalogue(folder.Path());
        EXPECT_TRUE(catalogue.Groups().empty()) << c.name;
        EXPECT_EQ(catalogue.ImageCount(), 0) << c.name;
        EXPECT_FALSE(catalogue.FaceExists(id)) << c.name;
    }
}

TEST(Emotion, FindFaceTakesTheFirstFaceOfAnId) {
    FaceFolder folder;
    const std::string id = FaceId('m');
    folder.Pictures(id);
    folder.Write("Face.xml", QByteArray::fromStdString(Catalogue(
                                 "<CUSTOMFACEGROUP name=\"one\">" + FaceFolder::Face(id, "first") +
                                 "</CUSTOMFACEGROUP><CUSTOMFACEGROUP name=\"two\">" +
                                 FaceFolder::Face(id, "second") + "</CUSTOMFACEGROUP>")));
    EXPECT_EQ(TEmotion(folder.Path()).FindFace(id).Tip, "first");
}

// A catalogue of three faces: a and b with both pictures, c without its animated picture.
class FaceCodes : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Pictures(a_);
        folder_.Pictures(b_);
        // Having only its still, c is listed in the catalogue but has no animated picture to show.
        // The two conversions treat it differently.
        folder_.Touch(c_ + "_s.bmp");
        folder_.Write("Face.xml",
                      QByteArray::fromStdString(Catalogue(
                          "<CUSTOMFACEGROUP name=\"g\">" + FaceFolder::Face(a_) +
                          FaceFolder::Face(b_) + FaceFolder::Face(c_) + "</CUSTOMFACEGROUP>")));
        catalogue_ = TEmotion(folder_.Path());
        // Stops the test early if a face is missing, since the conversions would then fail for a
        // reason unrelated to them.
        ASSERT_EQ(catalogue_.ImageCount(), 3);
    }
    // Matches the generated tag character for character, including the capital IMG that
    // HtmlToFaceCodes looks for.
    std::string Tag(const std::string& id) const {
        return "<IMG src=\"" + folder_.Path() + id + ".gif\">";
    }

    FaceFolder folder_;
    // Mixes capitals, small letters and digits, so that a code is tried with each kind of
    // character an id may hold.
    const std::string a_ = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6";
    const std::string b_ = FaceId('b');
    const std::string c_ = FaceId('c');
    TEmotion catalogue_;
};

// A code is exactly 32 ASCII letters or digits in braces, naming a known face whose animated
// picture exists. Anything else stays in the text unchanged, including the outer braces of a
// doubled pair.
TEST_F(FaceCodes, FaceCodesBecomePictureTagsOfKnownFacesOnly) {
    const std::string unknown = FaceId('z');
    const struct {
        std::string text, html;
    } cases[] = {
        {"hi {" + a_ + "}!", "hi " + Tag(a_) + "!"},
        {"{" + a_ + "}{" + b_ + "}{" + a_ + "} and {" + a_ + "}",
         Tag(a_) + Tag(b_) + Tag(a_) + " and " + Tag(a_)},
        {"{" + a_.substr(1) + "}", "{" + a_.substr(1) + "}"},  // 31 characters
        {"{" + a_ + "x}", "{" + a_ + "x}"},                    // 33 characters
        {"{" + a_.substr(1) + "-}", "{" + a_.substr(1) + "-}"},
        {"{" + a_.substr(1) + "中}", "{" + a_.substr(1) + "中}"},
        {"{" + unknown + "}", "{" + unknown + "}"},
        {"{" + c_ + "}", "{" + c_ + "}"},  // its animated picture is missing
        {"{{" + a_ + "}}", "{" + Tag(a_) + "}"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FaceCodesToHtml(c.text, catalogue_), c.html) << c.text;
}

// The id is the file name without folder and extension, so slashes, backslashes, a file URL or no
// folder at all lead to the same code. The extension may be in capitals, but the tag must be
// written IMG.
TEST_F(FaceCodes, PictureTagsOfKnownFacesBecomeFaceCodes) {
    const std::string fileUrl = "<IMG src=\"file:///opt/kal/Picture/Face/" + b_ + ".gif\">";
    const struct {
        std::string html, text;
    } cases[] = {
        {"x" + Tag(a_) + "y", "x{" + a_ + "}y"},
        {fileUrl + "<BR><!--  -->" + fileUrl, "{" + b_ + "}<BR><!--  -->{" + b_ + "}"},
        {"<IMG src=\"C:\\kal\\Picture\\Face\\" + a_ + ".GIF\">", "{" + a_ + "}"},
        {"<IMG src=\"" + a_ + ".gif\">", "{" + a_ + "}"},
        // c is known (its still exists) although its animated picture is missing.
        {Tag(c_), "{" + c_ + "}"},
        {"<IMG src=\"/opt/kal/Picture/Resource/photo.jpg\">",
         "<IMG src=\"/opt/kal/Picture/Resource/photo.jpg\">"},
        {"<img src=\"" + a_ + ".gif\">", "<img src=\"" + a_ + ".gif\">"},  // not the editor's
        {"<IMG src=\"" + FaceId('z') + ".gif\">", "<IMG src=\"" + FaceId('z') + ".gif\">"},
        {"<IMG src=>", "<IMG src=>"},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlToFaceCodes(c.html, catalogue_), c.text) << c.html;
}

TEST_F(FaceCodes, ATextGoesToHtmlAndBackUnchanged) {
    // Uses a and b only: the code of c would not become a tag, so it would pass this test without
    // being converted.
    const std::string text = "a{" + a_ + "}<BR><!--  -->{" + b_ + "}{" + a_ + "}z";
    EXPECT_EQ(HtmlToFaceCodes(FaceCodesToHtml(text, catalogue_), catalogue_), text);
}

TEST(FaceCodesWithoutCatalogue, AnEmptyCatalogueConvertsNothing) {
    // A default-constructed TEmotion knows no faces, so well-formed codes and tags both count as
    // unknown.
    const TEmotion empty;
    const std::string code = "{" + FaceId('a') + "}";
    EXPECT_EQ(FaceCodesToHtml(code, empty), code);
    const std::string tag = "<IMG src=\"" + FaceId('a') + ".gif\">";
    EXPECT_EQ(HtmlToFaceCodes(tag, empty), tag);
}

}  // namespace
}  // namespace kal::room
