// The music player as a user works it: songs added through its buttons, a double-click, and
// the real media player moving from one short generated WAV file to the next.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>
#include <fstream>
#include <numbers>

#include "chatroom/panels/control/frmPlayMusic.h"

namespace kal::room::test {
namespace {

// A mono 16-bit PCM WAV of a sine tone.
void WriteWav(const QString& path, double seconds, double frequency) {
    // At 8000 samples a second, 0.3 seconds gives 2400 samples, which is 4800 bytes of sound data.
    constexpr quint32 kRate = 8000;
    const auto samples = static_cast<quint32>(seconds * kRate);
    QFile file(path);
    // A failed ASSERT returns from this helper only, so the calling test carries on without the
    // file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while the numbers in a RIFF file are
    // little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData puts down just the four letters; the stream's << for a C string would add a
    // length in front and a zero behind.
    const auto tag = [&](const char* t) { out.writeRawData(t, 4); };
    tag("RIFF");
    // The RIFF size counts what follows this field: 36 bytes of headers plus the samples. For 2400
    // samples that is 4836.
    out << quint32(36 + samples * 2);
    tag("WAVE");
    tag("fmt ");
    // The body of the format chunk is 16 bytes: format, channels, rate, bytes per second (16000),
    // bytes per sample frame (2) and bits per sample (16).
    out << quint32(16) << quint16(1) << quint16(1)  // PCM, mono
        << kRate << quint32(kRate * 2) << quint16(2) << quint16(16);
    tag("data");
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * std::numbers::pi * frequency * i / kRate));
}

// Collects one column from top to bottom, so that a single comparison checks the texts, their
// order and the number of rows.
QStringList Column(const QTreeWidget* lv, int column) {
    QStringList out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out << lv->topLevelItem(i)->text(column);
    return out;
}

class PlayMusic : public ::testing::Test {
protected:
    void Add(const QStringList& files) {
        // The player takes its files from this function instead of a dialog. The list is captured
        // by value because the function stays in the player after Add returns.
        player_.ChooseFiles = [files] { return files; };
        QTest::mouseClick(player_.btnAdd, Qt::LeftButton);
    }
    void AddAddress(const QString& address, const QString& alias) {
        QTest::mouseClick(player_.btnOpen, Qt::LeftButton);
        // isVisibleTo tells whether the panel would show if the player did, so this helper also
        // works while the player window is hidden.
        EXPECT_TRUE(player_.bsknpnl2->isVisibleTo(&player_));
        player_.edtAddress->setText(address);
        player_.edtName->setText(alias);
        QTest::mouseClick(player_.btnOK, Qt::LeftButton);
        EXPECT_FALSE(player_.bsknpnl2->isVisibleTo(&player_));
    }
    void Select(int row) { player_.lv->setCurrentItem(player_.lv->topLevelItem(row)); }
    // Shows the window first if needed, because the click must land on a row that has been laid
    // out.
    void DoubleClick(int row) {
        if (!player_.isVisible()) {
            player_.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_));
        }
        QTreeWidgetItem* item = player_.lv->topLevelItem(row);
        // visualItemRect is in viewport coordinates, which is why the clicks go to the viewport
        // and not to the tree itself.
        const QPoint at = player_.lv->visualItemRect(item).center();
        // A double-click as the system delivers it: a first click, then the second press.
        QTest::mouseClick(player_.lv->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(player_.lv->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir_;
    TfrmPlayMusic player_;
};

TEST_F(PlayMusic, SongsAreListedByPositionAndNameAndRenumberedOnDelete) {
    player_.show();
    EXPECT_EQ(player_.windowTitle(), "播放歌曲");
    EXPECT_FALSE(player_.bsknpnl2->isVisibleTo(&player_));
    Add({"/music/one.mp3", "/music/two.wav"});
    // The address has blanks around it and no name is given: the row is then called after the last
    // part of the path, "song.mp3".
    AddAddress("  http://radio.example/list/song.mp3 ", "");
    QTest::mouseClick(player_.btnOpen, Qt::LeftButton);
    QTest::mouseClick(player_.btnCancel, Qt::LeftButton);  // nothing added
    EXPECT_EQ(Column(player_.lv, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(player_.lv, 1), QStringList({"one.mp3", "two.wav", "song.mp3"}));

    // With the first of three rows gone, the remaining two move up from positions 2 and 3 to 1 and
    // 2.
    Select(0);
    QTest::mouseClick(player_.btnDel, Qt::LeftButton);
    EXPECT_EQ(Column(player_.lv, 0), QStringList({"1", "2"}));
    EXPECT_EQ(Column(player_.lv, 1), QStringList({"two.wav", "song.mp3"}));
}

TEST_F(PlayMusic, PlayWithNothingSelectedDoesNothing) {
    // The file is never written: only its path is needed, since nothing gets played.
    Add({dir_.filePath("a.wav")});
    // The selection and the current item are separate states of a tree widget, so both are cleared
    // to leave no row for the buttons to act on.
    player_.lv->clearSelection();
    player_.lv->setCurrentItem(nullptr);
    QTest::mouseClick(player_.btnPlay, Qt::LeftButton);
    EXPECT_TRUE(player_.Player().source().isEmpty());
    QTest::mouseClick(player_.btnDel, Qt::LeftButton);
    EXPECT_EQ(player_.PlayList().Count(), 1u);
}

TEST_F(PlayMusic, TheRealPlayerMovesToTheSecondSongAtTheEndOfTheFirst) {
    const QString first = dir_.filePath("first.wav"), second = dir_.filePath("second.wav");
    WriteWav(first, 0.3, 440);
    // Three seconds leave the wait for the playing state time to see the second song before it
    // ends too.
    WriteWav(second, 3.0, 660);
    player_.show();
    Add({first, second});
    DoubleClick(0);
    EXPECT_EQ(player_.Player().source(), QUrl::fromLocalFile(first));
    // Current counts from 1, while the rows passed to DoubleClick count from 0.
    EXPECT_EQ(player_.PlayList().Current(), 1u);
    // The change of source is the sign that the player moved on by itself; nothing in the test
    // touches it after the double-click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player_.Player().source() == QUrl::fromLocalFile(second); }, 30000))
        << "status " << player_.Player().mediaStatus() << ", error "
        << player_.Player().errorString().toStdString();
    EXPECT_EQ(player_.PlayList().Current(), 2u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player_.Player().playbackState() == QMediaPlayer::PlayingState; }, 30000));
}

TEST_F(PlayMusic, ASongThatCannotPlayStopsThePlayerWithoutMovingOn) {
    const QString bad = dir_.filePath("broken.wav"), good = dir_.filePath("good.wav");
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the player opens the file.
    std::ofstream(bad.toStdString()) << "not a sound at all";
    WriteWav(good, 0.3, 440);
    Add({bad, good});
    Select(0);
    QTest::mouseClick(player_.btnPlay, Qt::LeftButton);
    // The failure arrives through the event loop, and either an error or an invalid media status
    // counts as its arrival.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return player_.Player().error() != QMediaPlayer::NoError ||
                   player_.Player().mediaStatus() == QMediaPlayer::InvalidMedia;
        },
        30000));
    EXPECT_EQ(player_.Player().playbackState(), QMediaPlayer::StoppedState);
    // An idle timer and an unchanged source together show that no step to the good song is under
    // way.
    EXPECT_FALSE(player_.tmr1.isActive());
    EXPECT_EQ(player_.Player().source(), QUrl::fromLocalFile(bad));
}

TEST_F(PlayMusic, TheEndOfASongAfterItsEntryWasDeletedDoesNothing) {
    const QString only = dir_.filePath("only.wav");
    WriteWav(only, 0.3, 440);
    Add({only});
    DoubleClick(0);
    // The entry is deleted after its playback was started, so the list is already empty when the
    // song's end is handled.
    Select(0);
    QTest::mouseClick(player_.btnDel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player_.Player().mediaStatus() == QMediaPlayer::EndOfMedia; }, 30000));
    // The end of the media alone is not enough: the timer must also have come to rest before the
    // final state is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player_.tmr1.isActive(); }, 30000));
    EXPECT_EQ(player_.Player().playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(player_.PlayList().Count(), 0u);
}

}  // namespace
}  // namespace kal::room::test
