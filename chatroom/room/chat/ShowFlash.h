#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kal::room {

struct TGiftRecord;

// Shows one flash gift and reports its end. Flash cannot play here: the default player shows
// the gift's still picture (the file with ".gif") in a frameless, stay-on-top window for a few
// seconds, then ends as a player's end would.
class TFlashPlayer {
public:
    virtual ~TFlashPlayer() = default;
    // Plays file; calls ended once when it is over (never from inside this call).
    virtual void Play(const QString& file, std::function<void()> ended) = 0;
};

// The still-picture player: a frameless, stay-on-top window in the middle of the screen.
std::unique_ptr<TFlashPlayer> MakeStillFlashPlayer(int showMs = 3000);

// The flash gifts a room has shown, played one at a time. Every Add gives the gift a number of
// its own (its position in Files); Play queues a number and plays the next one when the player
// is free; the player's end frees it (Busy false) and plays the next pending one.
class TShowFlash {
public:
    // path is the picture folder, ending with '/'. Without a player the still-picture one.
    explicit TShowFlash(QString path, std::unique_ptr<TFlashPlayer> player = {});
    ~TShowFlash();

    // Appends path + "Gift30/" + the gift's picture to Files and returns its number; without a
    // gift -1 and nothing is added.
    int Add(const TGiftRecord* gift);
    // With files: queues index, then PlayNext. Numbers that Add did not give are dropped.
    void Play(int index);
    // When something is pending and the player is free: hands the oldest pending file to it.
    void PlayNext();

    const QString& Path() const { return path_; }
    const QStringList& Files() const { return files_; }
    const QStringList& Pending() const { return pending_; }
    bool Busy() const { return busy_; }

private:
    void PlayFile(const QString& file);
    void Ended();

    QString path_;
    QStringList files_;
    QStringList pending_;
    bool busy_ = false;
    std::unique_ptr<TFlashPlayer> player_;
    std::shared_ptr<bool> alive_;
};

// The program's one queue: none at start; the chat manager forgets it (reset) when it is made,
// and the gift routing makes one when there is none.
std::unique_ptr<TShowFlash>& ProgramFlashQueue();

// The still picture shown for a flash file: the same name with ".gif".
QString FlashStillPicture(const QString& file);

}  // namespace kal::room
