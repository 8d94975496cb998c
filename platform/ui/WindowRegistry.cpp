/*
 * Keeps one list of entries for widgets and answers lookups by scanning it from front to back, so
 * the order of entries decides which widget is first or last. Register and Token can each create
 * an entry; a flag keeps a widget that only has a token out of the class and key lookups. An entry
 * leaves, and its token with it, when the widget is unregistered or sends destroyed().
 */
#include "platform/ui/WindowRegistry.h"

#include <QRandomGenerator>

namespace kal {
namespace {

// Our forms live in namespace kal, so moc calls them "kal::TfrmChatIM"; callers name the class
// alone. Either spelling matches.
bool SameClass(const char* qualified, const QByteArray& name) {
    const QByteArrayView full(qualified);
    if (full == name) return true;
    // For "kal::TfrmChatIM" (15 characters) and "TfrmChatIM" (10) the two characters at 15 - 10 -
    // 2 = 3 must be "::". The size test keeps that start above zero and asks for a qualifier
    // before the colons.
    return full.size() > name.size() + 2 && full.endsWith(name) &&
           full.sliced(full.size() - name.size() - 2, 2) == "::";
}

bool IsExactly(const QWidget* w, const QByteArray& name) {
    return SameClass(w->metaObject()->className(), name);
}

bool IsKindOf(const QWidget* w, const QByteArray& name) {
    for (const QMetaObject* meta = w->metaObject(); meta; meta = meta->superClass())
        if (SameClass(meta->className(), name)) return true;
    return false;
}

}  // namespace

WindowRegistry& WindowRegistry::Instance() {
    static WindowRegistry registry;
    return registry;
}

// Tokens of an earlier run may still come back from a server: start somewhere else each run.
WindowRegistry::WindowRegistry() : nextToken_(QRandomGenerator::global()->generate() | 1u) {}

void WindowRegistry::Register(QWidget* w, const QString& key) {
    if (!w) return;
    // A widget that already has a token keeps its entry, and with it the token and its place in
    // the list.
    Entry* entry = Find(w);
    if (!entry) entry = &Add(w);
    entry->key = key;
    entry->registered = true;
}

void WindowRegistry::SetKey(QWidget* w, const QString& key) {
    // Does nothing for a widget without an entry. One that has only a token stays unregistered.
    if (Entry* entry = Find(w)) entry->key = key;
}

void WindowRegistry::Unregister(QWidget* w) {
    if (w) Forget(w);
}

bool WindowRegistry::IsRegistered(const QWidget* w) const {
    const Entry* entry = Find(w);
    return entry && entry->registered;
}

QString WindowRegistry::KeyOf(const QWidget* w) const {
    const Entry* entry = Find(w);
    return entry && entry->registered ? entry->key : QString();
}

// A null key matches any key, while a pointer to an empty string matches only entries whose key is
// empty. FindAll turns an empty key into null; the other lookups pass theirs as it is.
template <typename Match>
QList<QWidget*> WindowRegistry::Matching(const QString* key, Match match) const {
    QList<QWidget*> found;
    for (const Entry& entry : entries_) {
        QWidget* w = entry.widget.data();
        if (!w || !entry.registered) continue;
        if (key && entry.key != *key) continue;
        if (match(w)) found.append(w);
    }
    return found;
}

QWidget* WindowRegistry::FindExact(const QString& className, const QString& key) const {
    const QByteArray name = className.toLatin1();
    const auto found = Matching(&key, [&](QWidget* w) { return IsExactly(w, name); });
    return found.isEmpty() ? nullptr : found.first();
}

QWidget* WindowRegistry::FindKindOf(const QString& className, const QString& key) const {
    const QByteArray name = className.toLatin1();
    const auto found = Matching(&key, [&](QWidget* w) { return IsKindOf(w, name); });
    return found.isEmpty() ? nullptr : found.first();
}

QWidget* WindowRegistry::FindLast(const QString& className, const QString& key) const {
    const QByteArray name = className.toLatin1();
    const auto found = Matching(&key, [&](QWidget* w) { return IsKindOf(w, name); });
    return found.isEmpty() ? nullptr : found.last();
}

QList<QWidget*> WindowRegistry::FindAll(const QString& className, const QString& key) const {
    const QByteArray name = className.toLatin1();
    return Matching(key.isEmpty() ? nullptr : &key, [&](QWidget* w) { return IsKindOf(w, name); });
}

quint32 WindowRegistry::Token(QWidget* w) {
    if (!w) return 0;
    Entry* entry = Find(w);
    if (!entry) entry = &Add(w);
    // Zero means that no token was given yet. When the counter has wrapped round, the loop below
    // steps over 0 and over tokens that living widgets still hold.
    if (entry->token != 0) return entry->token;
    while (nextToken_ == 0 || TokenInUse(nextToken_)) ++nextToken_;
    entry->token = nextToken_++;
    return entry->token;
}

QWidget* WindowRegistry::FromToken(quint32 token) const {
    if (token == 0) return nullptr;
    for (const Entry& entry : entries_)
        if (entry.token == token) return entry.widget.data();
    return nullptr;
}

WindowRegistry::Entry* WindowRegistry::Find(const QWidget* w) {
    // The address alone is not enough: an entry whose widget has died could match a new widget at
    // the same address, so the QPointer must still be set.
    for (Entry& entry : entries_)
        if (entry.id == w && entry.widget) return &entry;
    return nullptr;
}

const WindowRegistry::Entry* WindowRegistry::Find(const QWidget* w) const {
    for (const Entry& entry : entries_)
        if (entry.id == w && entry.widget) return &entry;
    return nullptr;
}

WindowRegistry::Entry& WindowRegistry::Add(QWidget* w) {
    // By the time destroyed() fires the QPointer is already null, so the raw pointer is what
    // tells which entry goes (a new widget may reuse the address later).
    const QObject* id = w;
    const auto watch = QObject::connect(w, &QObject::destroyed, [this, id] { Forget(id); });
    entries_.append(Entry{id, w, QString(), 0, false, watch});
    return entries_.last();
}

void WindowRegistry::Forget(const QObject* id) {
    // Entries of other widgets that have died go too. Without the disconnect, a living widget
    // registered and unregistered repeatedly would gather one connection each time.
    entries_.removeIf([id](const Entry& entry) {
        if (entry.id != id && entry.widget) return false;
        QObject::disconnect(entry.watch);
        return true;
    });
}

bool WindowRegistry::TokenInUse(quint32 token) const {
    for (const Entry& entry : entries_)
        if (entry.token == token && entry.widget) return true;
    return false;
}

}  // namespace kal
