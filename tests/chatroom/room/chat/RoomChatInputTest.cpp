/*
 * Drives a chat input widget with synthetic keys, clipboard contents, drops and modal dialogs, and
 * checks the HTML it reports, the signals it emits and the fonts it stores. A shared fixture
 * writes a small face folder, builds the face catalogue from it and owns the input, so each test
 * starts from a fresh widget. Table tests compare typed, broken and pasted content with exact
 * strings and follow faces to their codes and back. The font tests add a user folder, whose
 * Config.ini exists only once a test creates it, and must arrange the answer to a dialog before
 * opening it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "chatroom/room/ChatFonts.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/chat/ChatFontDialogs.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "platform/base/IniFile.h"
#include "platform/html/HtmlEdit.h"

namespace kal::room {
namespace {

using namespace Qt::StringLiterals;

// Types the text as key presses and releases, one character each (any script).
void TypeText(QWidget* widget, const QString& text) {
    // The key code stays 0, so the editor can go only by the event's text. sendEvent delivers
    // before it returns, which is why the events can live on the stack.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The ids mix upper and lower case, and the second is the first reversed. The wire comparison is
// exact, so a change of letter case on the way would fail.
const QString kFaceA = u"0123456789abcdef0123456789ABCDEF"_s;
const QString kFaceB = u"FEDCBA9876543210fedcba9876543210"_s;

// A face folder (Face.xml and the two faces' pictures) and an input.
class InputFixture {
protected:
    // Everything is written to disk before the catalogue is made, because the catalogue is given
    // only the folder's path.
    InputFixture() {
        const QString faces = folder.path() + u"/Face/"_s;
        QDir().mkpath(faces);
        QImage picture(20, 20, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        // Qt writes no GIF; pictures are read by their content whatever their names say.
        for (const QString& id : {kFaceA, kFaceB}) {
            picture.save(faces + id + u".gif"_s, "PNG");
            picture.save(faces + id + u"_s.bmp"_s, "BMP");
        }
        // One group with two faces; the ids fill the picture file names too, so they must match
        // the files saved above.
        QFile xml(faces + u"Face.xml"_s);
        EXPECT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><FACESETTING>"
            "<CUSTOMFACEGROUP name=\"默认\">"
            "<FACE id=\"%1\" "
            "tip=\"a\"><FILEORG>%1.gif</FILEORG><FILEFIXED>%1_s.bmp</FILEFIXED></FACE>"
            "<FACE id=\"%2\" "
            "tip=\"b\"><FILEORG>%2.gif</FILEORG><FILEFIXED>%2_s.bmp</FILEFIXED></FACE>"
            "</CUSTOMFACEGROUP></FACESETTING>"_s.arg(kFaceA, kFaceB)
                .toUtf8());
        // Closing flushes the buffered XML, which the catalogue on the next line depends on.
        xml.close();
        catalogue = std::make_unique<TEmotion>(faces.toStdString());
        input.resize(300, 80);
    }

    // Must build the same path as the constructor's faces folder, since the expected HTML is
    // compared character by character.
    QString FacePicture(const QString& id) const {
        return folder.path() + u"/Face/"_s + id + u".gif"_s;
    }

    // Members are destroyed in reverse order: the input goes first, then the catalogue whose faces
    // it was given, then the folder with the pictures.
    QTemporaryDir folder;
    std::unique_ptr<TEmotion> catalogue;
    TRoomChatInput input;
};

// ---- the serializer: what the user does in the input, as the chat line's HTML -------------

struct Step {
    // The kind decides what text holds: characters to type, a face id, nothing for a break, or the
    // HTML or plain text to paste.
    enum Kind { Type, Face, Break, PasteHtml, PasteText } kind;
    QString text;
};

Step Type(QString text) { return {Step::Type, std::move(text)}; }
Step Face(QString id) { return {Step::Face, std::move(id)}; }
Step Break() { return {Step::Break, {}}; }
Step PasteHtml(QString html) { return {Step::PasteHtml, std::move(html)}; }
Step PasteText(QString text) { return {Step::PasteText, std::move(text)}; }

// One input session and its two expected forms. In chatInfo the markers stand for picture paths,
// in wire for bare face ids between braces.
struct SerializerCase {
    const char* name;
    std::vector<Step> steps;
    QString chatInfo;  // %1, %2: the pictures of faces A and B
    QString wire;      // what goes into the chat line: faces as their codes
};

// GoogleTest finds this by the type's namespace and prints the case's name instead of the struct's
// bytes.
void PrintTo(const SerializerCase& c, std::ostream* os) { *os << c.name; }

class ChatInfoFromInput : public InputFixture, public ::testing::TestWithParam<SerializerCase> {
protected:
    // Replays one step through the same entry points a user reaches, so the cases cover the key
    // and paste handling as well as the serializer.
    void Do(const Step& step) {
        switch (step.kind) {
            case Step::Type:
                TypeText(input.Editor(), step.text);
                break;
            case Step::Face:
                input.InsertFace(catalogue->FindFace(step.text.toStdString()));
                break;
            case Step::Break:
                // Ctrl is needed here: a plain Return is the sending key and would not leave a
                // break in the text.
                QTest::keyClick(input.Editor(), Qt::Key_Return, Qt::ControlModifier);
                break;
            case Step::PasteHtml:
            case Step::PasteText: {
                // Allocated on the heap and never deleted here, because the clipboard takes
                // ownership in setMimeData.
                auto* data = new QMimeData;
                if (step.kind == Step::PasteHtml) {
                    data->setHtml(step.text);
                } else {
                    data->setText(step.text);
                }
                QApplication::clipboard()->setMimeData(data);
                QTest::keyClick(input.Editor(), Qt::Key_V, Qt::ControlModifier);
                break;
            }
        }
    }
};

// Runs the steps, then follows the text both ways: input to HTML, HTML to wire form, and wire form
// back to the same HTML.
TEST_P(ChatInfoFromInput, IsTheBodyHtmlOfTheLineAndItsFacesTravelAsCodes) {
    const SerializerCase& c = GetParam();
    // Stops here if Face.xml was not read as one group, before any step looks up a face.
    ASSERT_EQ(catalogue->Groups().size(), 1u);
    input.show();
    input.FocusDocument();
    for (const Step& step : c.steps) Do(step);
    const QString expected = QString(c.chatInfo)
                                 .replace(u"%1"_s, FacePicture(kFaceA))
                                 .replace(u"%2"_s, FacePicture(kFaceB));
    const QString chatInfo = input.ChatInfo();
    EXPECT_EQ(chatInfo.toStdString(), expected.toStdString());

    // A picture tag whose path belongs to face A becomes that id in braces, so x, face A, y ends
    // as x{id}y.
    const std::string wire = HtmlToFaceCodes(chatInfo.toStdString(), *catalogue);
    EXPECT_EQ(wire, QString(c.wire).arg(kFaceA, kFaceB).toStdString());
    // The picture path exists only on the sender's machine, so no part of the folder may remain in
    // what is sent.
    EXPECT_EQ(wire.find(folder.path().toStdString()), std::string::npos) << "no local path";
    // The receiving side turns the codes back into the same pictures.
    EXPECT_EQ(FaceCodesToHtml(wire, *catalogue), expected.toStdString());
}

// Blanks turn into &nbsp; in pairs: the two leading ones give two, the three between a and b give
// two and a plain blank. A single paragraph is written bare, while several get P tags each and
// empty or blank ones are dropped. A break carries an empty-looking comment after it. Pasted HTML
// keeps its text but not its bold or italic tags, and its &nbsp; leaves a semicolon.
const SerializerCase kSerializerCases[] = {
    {"nothing", {}, u""_s, u""_s},
    {"text", {Type(u"hello 中文"_s)}, u"hello 中文"_s, u"hello 中文"_s},
    {"blank runs",
     {Type(u"  a   b  "_s)},
     u"&nbsp;&nbsp;a&nbsp;&nbsp; b&nbsp;&nbsp;"_s,
     u"&nbsp;&nbsp;a&nbsp;&nbsp; b&nbsp;&nbsp;"_s},
    {"ctrl+enter",
     {Type(u"a"_s), Break(), Type(u"b"_s)},
     u"a<BR><!--  -->b"_s,
     u"a<BR><!--  -->b"_s},
    {"typed tags and ampersand", {Type(u"<b>&"_s)}, u"&lt;b&gt;&amp;"_s, u"&lt;b&gt;&amp;"_s},
    {"faces between text",
     {Type(u"x"_s), Face(kFaceA), Type(u"y"_s), Face(kFaceB), Face(kFaceA)},
     u"x<IMG src=\"%1\">y<IMG src=\"%2\"><IMG src=\"%1\">"_s,
     u"x{%1}y{%2}{%1}"_s},
    {"text, face, ctrl+enter, more text",
     {Type(u"hi"_s), Face(kFaceA), Break(), Type(u"more"_s)},
     u"hi<IMG src=\"%1\"><BR><!--  -->more"_s,
     u"hi{%1}<BR><!--  -->more"_s},
    {"two paragraphs pasted",
     {PasteText(u"first\nsecond"_s)},
     u"<P>first</P><P>second</P>"_s,
     u"<P>first</P><P>second</P>"_s},
    {"an empty paragraph goes",
     {PasteText(u"first\n\nthird"_s)},
     u"<P>first</P><P>third</P>"_s,
     u"<P>first</P><P>third</P>"_s},
    {"a blank paragraph goes",
     {PasteText(u"first\n \nthird"_s)},
     u"<P>first</P><P>third</P>"_s,
     u"<P>first</P><P>third</P>"_s},
    {"pasted HTML loses its tags",
     {PasteHtml(u"<html><body><!--StartFragment--><b>bold</b> and&nbsp;<i>it</i>"
                "<!--EndFragment--></body></html>"_s)},
     u"bold and;it"_s,
     u"bold and;it"_s},
    {"a pasted break stays when it is the last tag",
     {PasteHtml(u"<!--StartFragment-->one<BR>two<!--EndFragment-->"_s)},
     u"one<BR><!--  -->two"_s,
     u"one<BR><!--  -->two"_s},
};

// Without a name generator the cases are numbered, so the name printed by PrintTo is what
// identifies a failing row.
INSTANTIATE_TEST_SUITE_P(Golden, ChatInfoFromInput, ::testing::ValuesIn(kSerializerCases));

// ---- keys ------------------------------------------------------------------------------------

class RoomChatInputTest : public InputFixture, public ::testing::Test {};

TEST_F(RoomChatInputTest, EnterAndShiftEnterSendAndClearWhileCtrlEnterBreaksTheLine) {
    // The spy also serves as the connected receiver; with none connected, Enter would neither send
    // nor clear.
    QSignalSpy sent(&input, &TRoomChatInput::SendChat);
    QTest::keyClick(input.Editor(), Qt::Key_Return);  // empty: nothing goes
    EXPECT_EQ(sent.count(), 0);

    QTest::keyClicks(input.Editor(), u"one"_s);
    QTest::keyClick(input.Editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(input.Editor(), u"two"_s);
    QTest::keyClick(input.Editor(), Qt::Key_Return);
    // One signal after two Returns with text present: the one with Ctrl only broke the line.
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent[0][0].toString(), u"one<BR><!--  -->two"_s);
    EXPECT_EQ(input.ChatInfo(), QString());

    QTest::keyClicks(input.Editor(), u"three"_s);
    // Key_Enter with the keypad modifier is the numeric pad's key, a different code from
    // Key_Return, so both codes and the Shift variant are covered.
    QTest::keyClick(input.Editor(), Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent[1][0].toString(), u"three"_s);
    EXPECT_EQ(input.ChatInfo(), QString());
}

TEST_F(RoomChatInputTest, TextThatDidNotGoOutStaysForTheUserToChange) {
    int calls = 0;
    // The handler runs inside the emission, so KeepContent takes effect before the input decides
    // whether to clear. The 12 characters of the first text exceed 5 and stay.
    QObject::connect(&input, &TRoomChatInput::SendChat, [&](const QString& chatInfo) {
        ++calls;
        if (chatInfo.size() > 5) input.KeepContent();  // the owner refuses long texts
    });
    QTest::keyClicks(input.Editor(), u"far too long"_s);
    QTest::keyClick(input.Editor(), Qt::Key_Return);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(input.ChatInfo(), u"far too long"_s);

    // The next Enter starts afresh: what goes out is cleared.
    input.ClearContent();
    // Five characters are not more than 5, so the handler does not object and the text is cleared;
    // the earlier refusal does not carry over.
    QTest::keyClicks(input.Editor(), u"short"_s);
    QTest::keyClick(input.Editor(), Qt::Key_Return);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(input.ChatInfo(), QString());
}

TEST_F(RoomChatInputTest, WithoutAReceiverEnterIsSwallowedAndChangesNothing) {
    QTest::keyClicks(input.Editor(), u"kept"_s);
    QTest::keyClick(input.Editor(), Qt::Key_Return);
    EXPECT_EQ(input.ChatInfo(), u"kept"_s);
    // One block means that the key did not fall through to the editor and start a new paragraph.
    EXPECT_EQ(input.Editor()->document()->blockCount(), 1);
}

TEST_F(RoomChatInputTest, EveryKeyReleaseTellsTheCurrentText) {
    QSignalSpy changed(&input, &TRoomChatInput::TextChange);
    QTest::keyClicks(input.Editor(), u"ab"_s);
    // Two characters give exactly two signals, so the presses add none of their own.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toString(), u"a"_s);
    EXPECT_EQ(changed[1][0].toString(), u"ab"_s);
}

// ---- pasted and dropped HTML -------------------------------------------------------------

struct PasteCase {
    // One fragment and the chat HTML it must leave, whichever way it enters the input.
    const char* name;
    QString html;
    QString chatInfo;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

enum class Via { Paste, Drop };

// The parameter pairs a fragment with a way in, so pasting and dropping are held to one expected
// result.
class PastedHtml : public InputFixture,
                   public ::testing::TestWithParam<std::tuple<PasteCase, Via>> {
protected:
    void Paste(const QString& html) {
        auto* data = new QMimeData;
        data->setHtml(html);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(input.Editor(), Qt::Key_V, Qt::ControlModifier);
    }

    void Drop(const QString& html) {
        // Unlike the clipboard, the drag events only borrow the data, and they are all delivered
        // before it goes out of scope.
        QMimeData data;
        data.setHtml(html);
        // A text edit is a scroll area, and drag events arrive at its viewport, not at the widget
        // itself.
        QWidget* target = input.Editor()->viewport();
        const QPoint at = target->rect().center();
        // Enter, move and drop come in the order of a real drag, sent directly so that no system
        // drag and drop is needed.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
};

TEST_P(PastedHtml, IsCleanedByThePasteFilterAndToldAsAChange) {
    const auto& [c, via] = GetParam();
    input.show();
    input.FocusDocument();
    // Connected after showing and focusing, so that only what follows from the paste or drop is
    // counted.
    QSignalSpy changed(&input, &TRoomChatInput::TextChange);
    if (via == Via::Paste) {
        Paste(c.html);
    } else {
        Drop(c.html);
    }
    EXPECT_EQ(input.ChatInfo().toStdString(), c.chatInfo.toStdString());
    // The signal may come after the event handler has returned, hence the wait; the text itself is
    // already final above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }));
    EXPECT_EQ(changed.last()[0].toString(), input.ChatInfo());
}

// A break survives only as the last tag: one<BR>two keeps it, while a later bold run makes it
// onetwo bold. Text outside the fragment markers is cut, but without markers the whole text
// counts. Escaped angle brackets stay escaped, and the line ends between two Office paragraphs
// come out as one blank.
const PasteCase kPasteCases[] = {
    {"a break as the last tag stays", u"<!--StartFragment-->one<BR>two<!--EndFragment-->"_s,
     u"one<BR><!--  -->two"_s},
    {"a bold run before the break goes, the break stays",
     u"<!--StartFragment--><B>bold</B><BR>more<!--EndFragment-->"_s, u"bold<BR><!--  -->more"_s},
    {"a tag after the break takes the break with it",
     u"<!--StartFragment-->one<BR>two <B>bold</B><!--EndFragment-->"_s, u"onetwo bold"_s},
    {"nbsp leaves its semicolon", u"<!--StartFragment-->two&nbsp;words<!--EndFragment-->"_s,
     u"two;words"_s},
    {"an Office fragment",
     u"<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><!--StartFragment-->"
     "<p class=MsoNormal>Word<o:p></o:p></p>\r\n\r\n<!--[if gte mso 9]><xml><w:x></w:x></xml>"
     "<![endif]--><p>text&nbsp;here</p><!--EndFragment--></body></html>"_s,
     u"Word text;here"_s},
    {"no fragment markers: the whole text", u"<p>a</p><span>b</span>&lt;c&gt;"_s, u"ab&lt;c&gt;"_s},
    {"the markers themselves never show",
     u"before<!--StartFragment-->inside<!--EndFragment-->after"_s, u"inside"_s},
};

// Seven fragments by two ways in give 14 tests.
INSTANTIATE_TEST_SUITE_P(Table, PastedHtml,
                         ::testing::Combine(::testing::ValuesIn(kPasteCases),
                                            ::testing::Values(Via::Paste, Via::Drop)));

// ---- fonts -----------------------------------------------------------------------------------

// Answers the next modal dialog when it shows.
void WhenDialogShows(std::function<void(QWidget*)> answer) {
    // A modal dialog blocks its caller in an event loop of its own, so this must be called before
    // the dialog opens; the timer then fires inside that loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Not open yet: look again in 10 ms.
        if (!dialog) return;
        // Stopped before the answer runs, so that it is given once even if the answer processes
        // events. The timer is inside its own signal here, which is why it is deleted later.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

class RoomChatInputFonts : public InputFixture, public ::testing::Test {
protected:
    // The base fixture has already made the folder. Config.ini is left out on purpose, as some
    // behaviour depends on whether it exists.
    RoomChatInputFonts() {
        userFolder = folder.path() + u"/10001"_s;
        QDir().mkpath(userFolder);
        input.FontSavePath = userFolder;
    }

    void CreateConfig() {
        QFile file(userFolder + u"/Config.ini"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An unrelated entry, so that a test can see whether saving a font leaves the rest of the
        // file alone.
        file.write("[Set]\nUserPwd=x\n");
    }

    // Opened anew on each call, so the expectations see what is on disk now and not an earlier
    // reading.
    IniFile Config() const { return IniFile((userFolder + u"/Config.ini"_s).toStdString()); }

    QString userFolder;
};

TEST_F(RoomChatInputFonts, TheChatFontCoversTheWholeInput) {
    QTest::keyClicks(input.Editor(), u"before"_s);
    // Colours keep red in the lowest byte, so 0x0000FF is pure red, QColor(255, 0, 0).
    input.SetChatFont({"黑体", 14, 0x0000FF, fsBold | fsUnderline});
    QTest::keyClicks(input.Editor(), u"after"_s);
    // charFormat describes the character before the position: 1 is the b of "before", typed before
    // the font was set, and 8 is the f of "after", typed afterwards.
    for (int position : {1, 8}) {
        QTextCursor at(input.Editor()->document());
        at.setPosition(position);
        const QTextCharFormat format = at.charFormat();
        EXPECT_EQ(format.font().pointSize(), 14) << position;
        EXPECT_TRUE(format.font().bold()) << position;
        EXPECT_TRUE(format.font().underline()) << position;
        EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0)) << position;
    }
}

TEST_F(RoomChatInputFonts, AChosenChatFontIsLimitedTo24PointsAppliedAndSaved) {
    CreateConfig();
    // Arranged first, because ChooseChatFont does not return until the dialog has closed.
    WhenDialogShows([](QWidget* widget) {
        auto* dialog = qobject_cast<TChatFontDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->SizeBox()->minimum(), 8);
        dialog->SizeBox()->setValue(30);  // beyond the dialog's range
        // The spin box clamps 30 to its maximum, and 24 is also what must reach the input and the
        // file.
        EXPECT_EQ(dialog->SizeBox()->value(), 24);
        dialog->FaceBox()->setCurrentText(u"宋体"_s);
        dialog->StyleBox(fsItalic)->click();
        dialog->SetColor(0x00FF00);
        dialog->accept();
    });
    input.ChooseChatFont();
    const TChatFont expected{"宋体", 24, 0x00FF00, fsItalic};
    EXPECT_EQ(input.ChatFont(), expected);
    EXPECT_EQ(input.Editor()->ChatFont().pointSize(), 24);
    EXPECT_TRUE(input.Editor()->ChatFont().italic());
    EXPECT_EQ(ReadFontSection(Config(), kChatFontSection), expected);
    // Saving the font must not disturb the other sections of the user's file.
    EXPECT_EQ(Config().ReadString("Set", "UserPwd", ""), "x");

    // A fresh input of the same user starts with it.
    TRoomChatInput again;
    // The path has to be set before loading, since it tells the input whose settings to read.
    again.FontSavePath = userFolder;
    again.LoadChatFont();
    EXPECT_EQ(again.ChatFont(), expected);
}

TEST_F(RoomChatInputFonts, ACancelledFontDialogChangesNothing) {
    CreateConfig();
    const TChatFont before = input.ChatFont();
    WhenDialogShows([](QWidget* widget) {
        auto* dialog = qobject_cast<TChatFontDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->SizeBox()->setValue(20);
        dialog->reject();
    });
    input.ChooseChatFont();
    EXPECT_EQ(input.ChatFont(), before);
    // The config file exists, so a missing section shows that cancelling wrote nothing, not that
    // there was nowhere to write.
    EXPECT_FALSE(Config().SectionExists("CHATFONTCONFIG"));
}

TEST_F(RoomChatInputFonts, TheColourButtonSetsSongTi9EvenWhenCancelledAndSavesOnlyIntoAConfig) {
    input.SetFont({"楷体", 16, 0x0000FF, fsBold});
    WhenDialogShows([](QWidget* widget) {
        ASSERT_NE(qobject_cast<QColorDialog*>(widget), nullptr);
        static_cast<QDialog*>(widget)->reject();
    });
    input.ChooseFontColor();
    // Name and size are replaced (16 becomes 9) even though the dialog was rejected; colour and
    // bold survive.
    EXPECT_EQ(input.Font(), (TChatFont{"宋体", 9, 0x0000FF, fsBold}));
    EXPECT_FALSE(QFile::exists(userFolder + u"/Config.ini"_s));  // never created here

    CreateConfig();
    WhenDialogShows([](QWidget* widget) {
        auto* dialog = qobject_cast<QColorDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog->accept();
    });
    input.ChooseFontColor();
    // Red 0x12 is the lowest byte, green 0x34 the middle one and blue 0x56 the highest, giving
    // 0x563412. The file holds it as a dollar sign and eight hex digits.
    EXPECT_EQ(input.Font().Color, 0x563412u);
    EXPECT_EQ(Config().ReadString("FONTCONFIG", "FontColor", ""), "$00563412");
    EXPECT_EQ(Config().ReadString("FONTCONFIG", "FontName", ""), "宋体");
    EXPECT_EQ(input.Editor()->ChatFont().pointSize(), 9);
}

}  // namespace
}  // namespace kal::room
