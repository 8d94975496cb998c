#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The face catalogue of the chat room (Picture/Face/Face.xml) and the two conversions between
// face codes ("{" + 32 letters or digits + "}", what travels) and image tags (what a page
// shows). Logic only: the 20 x 20 still pictures as an image list are EmotionImages
// (chatroom/room/chat), built from this catalogue in the same order.
namespace kal::room {

// One face. Texts are UTF-8; the files are full paths (face folder + the catalogue's name).
struct TEmotionInfo {
    std::string Id;         // at most 32 characters; the base name of FileOrg
    std::string Tip;        // at most 30 bytes as GBK, cut on a character boundary
    std::string FileOrg;    // the animated picture, shown in chat text
    std::string FileFixed;  // the 20 x 20 still picture, shown in the picker
};

// One group of faces: one tab of the picker.
struct TEmotionGroup {
    int FirstImage = 0;  // image index of the still picture of Faces[0]
    std::string Name;
    std::vector<TEmotionInfo> Faces;
};

// The catalogue: read once when made, never changed afterwards. Every face kept has an
// existing still file, and its still picture is image FirstImage + its index in its group.
class TEmotion {
public:
    static constexpr std::size_t kIdLength = 32;
    static constexpr std::size_t kTipCapacity = 30;

    // An empty catalogue (no groups).
    TEmotion() = default;
    // faceFolder ends with '/'; Face.xml is read from it. A missing, unreadable or malformed
    // file, or a root other than FACESETTING, gives an empty catalogue.
    explicit TEmotion(std::string faceFolder);

    const std::vector<TEmotionGroup>& Groups() const { return groups_; }
    const std::string& BaseFolder() const { return baseFolder_; }
    // True when any face of any group has exactly this Id.
    bool FaceExists(const std::string& id) const;
    // The first face with this Id (groups in order, faces in order); an empty Id when none.
    TEmotionInfo FindFace(const std::string& id) const;
    // The number of still pictures: every face of every group.
    int ImageCount() const { return imageCount_; }

private:
    void LoadFaceXml();

    std::string baseFolder_;
    std::vector<TEmotionGroup> groups_;
    int imageCount_ = 0;
};

// Every face code of a known face whose animated file exists becomes <IMG src="FileOrg">; other
// codes stay as text. One lookup per distinct code.
std::string FaceCodesToHtml(const std::string& text, const TEmotion& catalogue);
// Every <IMG src="..."> whose picture's base name is the Id of a known face becomes that face's
// code; other pictures stay as they are. One lookup per distinct tag.
std::string HtmlToFaceCodes(const std::string& html, const TEmotion& catalogue);

}  // namespace kal::room
