#include "chatroom/room/Emotion.h"

namespace kal::room {

TEmotion::TEmotion(std::string faceFolder) : baseFolder_(std::move(faceFolder)) { LoadFaceXml(); }

void TEmotion::LoadFaceXml() {}

bool TEmotion::FaceExists(const std::string& id) const { return !FindFace(id).Id.empty(); }

TEmotionInfo TEmotion::FindFace(const std::string& id) const {
    for (const TEmotionGroup& group : groups_) {
        for (const TEmotionInfo& face : group.Faces) {
            if (face.Id == id) return face;
        }
    }
    return {};
}

std::string FaceCodesToHtml(const std::string& text, const TEmotion&) { return text; }

std::string HtmlToFaceCodes(const std::string& html, const TEmotion&) { return html; }

}  // namespace kal::room
