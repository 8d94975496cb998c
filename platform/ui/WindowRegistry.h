#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kal {

// The open windows of the program by (class, key), in the order they registered, so that logic
// finds "the chat window of user 5" without walking every top-level widget. Also hands out the
// 32-bit tokens that stand for a window on the wire (a server echoes them back). Main thread only.
class WindowRegistry {
public:
    static WindowRegistry& Instance();

    // Registers w under key (again: only the key changes). Its class is the most derived one,
    // read when a lookup runs. A destroyed widget leaves by itself.
    void Register(QWidget* w, const QString& key);
    void SetKey(QWidget* w, const QString& key);
    // Leaves the lookups and drops the widget's token.
    void Unregister(QWidget* w);
    bool IsRegistered(const QWidget* w) const;
    QString KeyOf(const QWidget* w) const;

    // Class names match with or without their namespace ("TfrmChatIM" finds kal::TfrmChatIM).
    // First registered widget of exactly that class (metaObject()->className()).
    QWidget* FindExact(const QString& className, const QString& key) const;
    // First registered widget of that class or a subclass.
    QWidget* FindKindOf(const QString& className, const QString& key) const;
    // Last registered widget of that class or a subclass.
    QWidget* FindLast(const QString& className, const QString& key) const;
    // Every registered widget of that class or a subclass, in registration order; an empty key
    // matches any key.
    QList<QWidget*> FindAll(const QString& className, const QString& key = QString()) const;

    // The widget's wire handle: nonzero, the same while it lives, and not handed out again until
    // the 32-bit counter has gone round. A widget need not be registered to get one.
    quint32 Token(QWidget* w);
    // nullptr for 0, unknown tokens and tokens of destroyed or unregistered widgets.
    QWidget* FromToken(quint32 token) const;

private:
    struct Entry {
        const QObject* id = nullptr;  // identity only, never dereferenced
        QPointer<QWidget> widget;
        QString key;
        quint32 token = 0;
        bool registered = false;
        QMetaObject::Connection watch;
    };

    WindowRegistry();
    Entry* Find(const QWidget* w);
    const Entry* Find(const QWidget* w) const;
    Entry& Add(QWidget* w);
    void Forget(const QObject* id);
    bool TokenInUse(quint32 token) const;
    template <typename Match>
    QList<QWidget*> Matching(const QString* key, Match match) const;  // null key: any key

    QList<Entry> entries_;
    quint32 nextToken_;
};

}  // namespace kal
