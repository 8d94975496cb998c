#include "chatroom/room/Emotion.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>

#include "platform/base/Gbk.h"

namespace kal::room {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

bool IsFile(const std::string& path) { return QFileInfo(Q(path)).isFile(); }

// The tip is a short string of 30 bytes in the code page of the wire: cut before the first
// character that would not fit whole.
std::string CutTip(const QString& tip) {
    std::size_t bytes = 0;
    qsizetype end = 0;
    for (qsizetype i = 0; i < tip.size();) {
        const qsizetype width = tip.at(i).isHighSurrogate() && i + 1 < tip.size() ? 2 : 1;
        bytes += Gbk::FromUtf8(S(tip.mid(i, width))).size();
        if (bytes > TEmotion::kTipCapacity) break;
        i += width;
        end = i;
    }
    return S(tip.left(end));
}

// A file name of the catalogue, relative to the face folder; written on Windows with
// backslashes.
std::string FacePath(const std::string& folder, const QString& name) {
    QString relative = name.trimmed();
    relative.replace(u'\\', u'/');
    return folder + S(relative);
}

QString AttributeText(const QString& path) {
    QString text = path;
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// The distinct matches of the expression, in order of first appearance.
QStringList DistinctMatches(const QRegularExpression& expression, const QString& text) {
    QStringList found;
    for (const QRegularExpressionMatch& match : expression.globalMatch(text)) {
        const QString whole = match.captured(0);
        if (!found.contains(whole)) found.append(whole);
    }
    return found;
}

// The identifier a picture tag points at: the base name of its source, every occurrence of
// the extension removed ("<IMG src=" and the quote before the source, the quote and ">" after
// it, are not part of the source).
QString TagIdentifier(const QString& tag) {
    constexpr qsizetype kOpening = 10;  // <IMG src="
    constexpr qsizetype kClosing = 2;   // ">
    if (tag.size() < kOpening + kClosing) return {};
    QString source = tag.mid(kOpening, tag.size() - kOpening - kClosing);
    source.replace(u'/', u'\\');
    const qsizetype cut = std::max(source.lastIndexOf(u'\\'), source.lastIndexOf(u':'));
    QString name = source.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.remove(name.mid(dot));
    return name;
}

}  // namespace

TEmotion::TEmotion(std::string faceFolder) : baseFolder_(std::move(faceFolder)) { LoadFaceXml(); }

void TEmotion::LoadFaceXml() {
    QFile file(Q(baseFolder_ + "Face.xml"));
    if (!file.open(QIODevice::ReadOnly)) return;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != u"FACESETTING") return;

    std::vector<TEmotionGroup> groups;
    int images = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"CUSTOMFACEGROUP") {
            xml.skipCurrentElement();
            continue;
        }
        TEmotionGroup& group = groups.emplace_back();
        group.Name = S(xml.attributes().value(QLatin1String("name")).toString());
        group.FirstImage = images;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"FACE") {
                xml.skipCurrentElement();
                continue;
            }
            TEmotionInfo face;
            face.Id = S(xml.attributes().value(QLatin1String("id")).toString().left(kIdLength));
            face.Tip = CutTip(xml.attributes().value(QLatin1String("tip")).toString());
            while (xml.readNextStartElement()) {
                if (xml.name() == u"FILEORG") {
                    face.FileOrg = FacePath(baseFolder_, xml.readElementText());
                } else if (xml.name() == u"FILEFIXED") {
                    face.FileFixed = FacePath(baseFolder_, xml.readElementText());
                } else {
                    xml.skipCurrentElement();
                }
            }
            // Only a face with its still picture takes a place (and an image) in the group.
            if (!face.FileFixed.empty() && IsFile(face.FileFixed)) {
                group.Faces.push_back(std::move(face));
                ++images;
            }
        }
    }
    // A file that does not parse to its end gives no catalogue rather than half of one.
    if (xml.hasError()) return;
    groups_ = std::move(groups);
    imageCount_ = images;
}

bool TEmotion::FaceExists(const std::string& id) const {
    if (id.empty()) return false;
    return !FindFace(id).Id.empty();
}

TEmotionInfo TEmotion::FindFace(const std::string& id) const {
    for (const TEmotionGroup& group : groups_) {
        for (const TEmotionInfo& face : group.Faces) {
            if (face.Id == id) return face;
        }
    }
    return {};
}

std::string FaceCodesToHtml(const std::string& text, const TEmotion& catalogue) {
    static const QRegularExpression kFaceCode(QStringLiteral("\\{[A-Za-z0-9]{32}\\}"));
    QString result = Q(text);
    for (const QString& code : DistinctMatches(kFaceCode, result)) {
        const TEmotionInfo face = catalogue.FindFace(S(code.mid(1, TEmotion::kIdLength)));
        if (face.Id.empty() || !IsFile(face.FileOrg)) continue;
        result.replace(code,
                       QStringLiteral("<IMG src=\"%1\">").arg(AttributeText(Q(face.FileOrg))));
    }
    return S(result);
}

std::string HtmlToFaceCodes(const std::string& html, const TEmotion& catalogue) {
    static const QRegularExpression kPictureTag(QStringLiteral("<IMG src=.*?>"));
    QString result = Q(html);
    for (const QString& tag : DistinctMatches(kPictureTag, result)) {
        const QString id = TagIdentifier(tag);
        if (!catalogue.FaceExists(S(id))) continue;
        result.replace(tag, u'{' + id + u'}');
    }
    return S(result);
}

}  // namespace kal::room
