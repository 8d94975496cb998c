/*
 * Checks the WAV reader and writer on files built in memory and on disk. Well-formed files go
 * through Build and Parse and must come back unchanged, while odd and malformed ones are assembled
 * chunk by chunk with a small builder that does not check what it writes. Refusals are compared by
 * their exact error text, so those texts are part of what the tests fix. Cut files are tried at
 * every length, and Load is tested for missing, oversized and ordinary files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "platform/base/ByteIO.h"
#include "platform/media/WavFile.h"

namespace kal {
namespace {

// QByteArray copies the bytes here, so the result does not depend on the writer's lifetime.
QByteArray ToBytes(const ByteWriter& w) {
    return QByteArray(reinterpret_cast<const char*>(w.Data().data()),
                      static_cast<qsizetype>(w.Size()));
}

// A 440 Hz tone, 16-bit mono.
QByteArray Tone(int samples) {
    ByteWriter w;
    // A step of 0.0628 radians makes a period of about 100 samples, which is 440 Hz at 44100
    // samples a second. Each sample takes 2 bytes, so Tone(100) is 200 bytes.
    for (int i = 0; i < samples; ++i)
        w.U16(static_cast<quint16>(static_cast<qint16>(8000 * std::sin(i * 0.0628))));
    return ToBytes(w);
}

// A WAV file whose chunks are written one by one, for the malformed cases.
struct Chunks {
    ByteWriter w;
    // The RIFF size stays 0; the extensible file below is built this way and must still be
    // accepted.
    Chunks() { w.Bytes("RIFF").U32(0).Bytes("WAVE"); }
    // size is what the header declares. Above 16 the body is filled up with zeros, so 40 adds 24
    // bytes; below 16 the same 16 bytes are written under a smaller declared size.
    Chunks& Fmt(quint16 format, quint16 channels, quint32 rate, quint16 align, quint16 bits,
                quint32 size = 16) {
        w.Bytes("fmt ").U32(size).U16(format).U16(channels).U32(rate).U32(rate * align);
        w.U16(align).U16(bits);
        if (size > 16) w.Zeros(size - 16);
        return *this;
    }
    // The declared size is independent of the body, so it can lie, and no pad byte is added: a
    // caller with an odd size puts it in the body.
    Chunks& Chunk(const char* id, const QByteArray& body, quint32 size) {
        w.Bytes(id).U32(size).Bytes(std::string_view(body.constData(), body.size()));
        return *this;
    }
    QByteArray Bytes() const { return ToBytes(w); }
};

TEST(WavFileTest, BuiltFilesReadBack) {
    struct Case {
        quint16 channels;
        quint32 rate;
        quint16 bits;
        quint16 format;
        int bytes;
        qint64 ms;
    };
    // Durations follow from bytes per second: 44100 Hz stereo at 16 bits is 176400, so 88200 bytes
    // last 500 ms. Three bytes at 8000 a second are 0.375 ms, which comes out as 0.
    const Case cases[] = {
        {1, 8000, 8, WavFile::kFormatPcm, 8000, 1000},
        {2, 44100, 16, WavFile::kFormatPcm, 44100 * 4 / 2, 500},
        {1, 16000, 16, WavFile::kFormatPcm, 3200, 100},
        {1, 16000, 32, WavFile::kFormatPcm, 64000, 1000},
        {2, 48000, 32, WavFile::kFormatFloat, 48000 * 8 / 4, 250},
        {1, 8000, 8, WavFile::kFormatPcm, 3, 0},  // odd size: padded in the file
    };
    for (const auto& c : cases) {
        QByteArray data(c.bytes, '\0');
        // Steps of 7 wrap within a byte and repeat after 256 bytes, so lost or shifted bytes show.
        for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        QString error;
        const auto wav =
            WavFile::Parse(WavFile::Build(c.channels, c.rate, c.bits, data, c.format), &error);
        ASSERT_TRUE(wav) << error.toStdString();
        EXPECT_EQ(wav->Format(), c.format);
        EXPECT_EQ(wav->Channels(), c.channels);
        EXPECT_EQ(wav->SampleRate(), c.rate);
        EXPECT_EQ(wav->BitsPerSample(), c.bits);
        EXPECT_EQ(wav->Data(), data);
        EXPECT_EQ(wav->DurationMs(), c.ms);
    }
}

TEST(WavFileTest, OtherChunksAreSkippedAndExtensibleHeadersRead) {
    const QByteArray pcm = Tone(160);
    // An odd-sized LIST chunk before fmt, and a fact chunk between fmt and data.
    Chunks file;
    // Declares 7 bytes but writes 8, the last being the pad byte; a reader that steps by 7 would
    // miss the fmt chunk.
    file.Chunk("LIST", QByteArray("INFOabc", 7) + '\0', 7);
    // The 40-byte body leaves 24 zeros after the basic fields; the GUID then overwrites the last
    // 16 of them.
    file.Fmt(WavFile::kFormatExtensible, 1, 16000, 2, 16, 40);
    QByteArray bytes = file.Bytes();
    // Sub-format PCM: {00000001-0000-0010-8000-00AA00389B71} at offset 24 of the fmt body.
    const qsizetype fmtBody = bytes.indexOf("fmt ") + 8;
    // The first three GUID fields are stored low byte first, the rest in written order.
    const QByteArray guid = QByteArray::fromHex("0100000000001000800000aa00389b71");
    bytes.replace(fmtBody + 24, 16, guid);
    ByteWriter rest;
    rest.Bytes("fact").U32(4).U32(160).Bytes("data").U32(pcm.size());
    bytes += ToBytes(rest) + pcm;

    QString error;
    const auto wav = WavFile::Parse(bytes, &error);
    ASSERT_TRUE(wav) << error.toStdString();
    // The format reported is the one from the sub-format, not the extensible tag of the header.
    EXPECT_EQ(wav->Format(), WavFile::kFormatPcm);
    EXPECT_EQ(wav->Data(), pcm);
    EXPECT_EQ(wav->DurationMs(), 10);

    // Offset 30 is byte 6 of the GUID, changed from 0x10 to 0x11. Its leading bytes still say PCM,
    // so a reader that looked at those alone would accept the file.
    bytes[fmtBody + 30] = 0x11;  // another GUID
    EXPECT_FALSE(WavFile::Parse(bytes));
}

TEST(WavFileTest, MalformedFilesAreRefused) {
    const QByteArray pcm = Tone(100);
    struct Case {
        QByteArray bytes;
        const char* reason;
    };
    // Takes the builder by value and adds a sound data chunk, so that the refusal comes from what
    // was built before it.
    auto withData = [&](Chunks c) { return c.Chunk("data", pcm, pcm.size()).Bytes(); };
    // Some cases need a closer look. The AVI header gives its length because the literal holds
    // zero bytes that would end a plain string. Format 0x55 is reported in decimal, 85. Two 16-bit
    // channels need a block align of 4, so 2 is refused. The LIST size 0xFFFFFFF0 would wrap a
    // 32-bit position, and must still count as past the end.
    const Case cases[] = {
        {{}, "not a RIFF file"},
        {"RIFF", "not a RIFF file"},
        {QByteArray("RIFF\x04\0\0\0AVI LIST", 16), "not a WAVE file"},
        {Chunks().Bytes(), "no fmt chunk"},
        {Chunks().Chunk("data", pcm, pcm.size()).Bytes(), "data before fmt"},
        {Chunks().Fmt(1, 1, 8000, 2, 16).Bytes(), "no data chunk"},
        {withData(Chunks().Fmt(1, 1, 8000, 2, 16, 14)), "fmt chunk too short"},
        {withData(Chunks().Fmt(2, 1, 8000, 2, 16)), "not PCM (format 2)"},
        {withData(Chunks().Fmt(0x55, 1, 8000, 2, 16)), "not PCM (format 85)"},
        {withData(Chunks().Fmt(1, 0, 8000, 0, 16)), "bad channel count 0"},
        {withData(Chunks().Fmt(1, 9, 8000, 18, 16)), "bad channel count 9"},
        {withData(Chunks().Fmt(1, 1, 0, 2, 16)), "bad sample rate 0"},
        {withData(Chunks().Fmt(1, 1, 400000, 2, 16)), "bad sample rate 400000"},
        {withData(Chunks().Fmt(1, 1, 8000, 2, 12)), "unsupported sample size 12"},
        {withData(Chunks().Fmt(1, 1, 8000, 3, 24)), "unsupported sample size 24"},
        {withData(Chunks().Fmt(1, 1, 8000, 0, 0)), "unsupported sample size 0"},
        {withData(Chunks().Fmt(3, 1, 8000, 2, 16)), "unsupported float size 16"},
        {withData(Chunks().Fmt(1, 2, 8000, 2, 16)), "block align 2 does not fit the format"},
        {withData(Chunks().Fmt(0xFFFE, 1, 8000, 2, 16, 18)), "extensible fmt too short"},
        {withData(Chunks().Chunk("LIST", "abcd", 0xFFFFFFF0u).Fmt(1, 1, 8000, 2, 16)),
         "chunk runs past the end of the file"},
        {Chunks().Fmt(1, 1, 8000, 2, 16, 16).Bytes().chopped(1),
         "chunk runs past the end of the file"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a text left from the case before cannot pass for this one.
        QString error;
        EXPECT_FALSE(WavFile::Parse(c.bytes, &error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
}

TEST(WavFileTest, ACutFileKeepsItsWholeFrames) {
    const QByteArray pcm = Tone(50);  // 100 bytes
    const QByteArray full = WavFile::Build(1, 8000, 16, pcm);
    // Skips the 4-byte chunk id and the 4-byte size, to the first sample byte.
    const qsizetype dataStart = full.indexOf("data") + 8;
    for (qsizetype len = 0; len <= full.size(); ++len) {
        const auto wav = WavFile::Parse(full.left(len));
        // Short of this point the data chunk's header is incomplete. A cut exactly here is
        // accepted, with empty data.
        if (len < dataStart) {
            EXPECT_FALSE(wav) << "cut at " << len;
            continue;
        }
        ASSERT_TRUE(wav) << "cut at " << len;
        // Rounds down to whole 2-byte frames: a cut 5 bytes into the data keeps 4.
        const qsizetype whole = (len - dataStart) / 2 * 2;
        EXPECT_EQ(wav->Data(), pcm.left(whole)) << "cut at " << len;
    }
    // A data size of "unknown" (a file still being written) plays what is there.
    QByteArray streaming = full;
    // The four bytes before the samples are the chunk size, now 0xFFFFFFFF. A data chunk may run
    // past the end of the file, unlike the LIST and fmt chunks refused above.
    streaming.replace(dataStart - 4, 4, QByteArray(4, '\xFF'));
    ASSERT_TRUE(WavFile::Parse(streaming));
    EXPECT_EQ(WavFile::Parse(streaming)->Data(), pcm);
}

TEST(WavFileTest, LoadRefusesMissingAndOversizedFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(WavFile::Load(dir.filePath("none.wav"), &error));
    EXPECT_FALSE(error.isEmpty());

    QFile big(dir.filePath("big.wav"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The content is a valid WAV file, so its size is the reason for the refusal; growing it to
    // one byte past the limit tests the border.
    big.write(WavFile::Build(1, 8000, 8, QByteArray(100, 'x')));
    ASSERT_TRUE(big.resize(WavFile::kMaxFileBytes + 1));  // sparse: nothing is really written
    big.close();
    EXPECT_FALSE(WavFile::Load(big.fileName(), &error));
    EXPECT_EQ(error, "file too large");

    QFile small(dir.filePath("small file.wav"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(WavFile::Build(1, 8000, 8, QByteArray(80, 'x')));
    // Closing writes out what QFile still buffers, before Load opens the file by name.
    small.close();
    const auto wav = WavFile::Load(small.fileName(), &error);
    ASSERT_TRUE(wav) << error.toStdString();
    // 80 bytes at 8000 bytes a second are 10 ms.
    EXPECT_EQ(wav->DurationMs(), 10);
}

}  // namespace
}  // namespace kal
