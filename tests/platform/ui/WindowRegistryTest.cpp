/*
 * Checks the registry that files widgets under string keys and finds them again by class name and
 * key, in order of registration, or by a numeric token. All tests share the one
 * WindowRegistry::Instance(), and several compare exact counts, so each relies on the widgets of
 * the tests before it having left the registry when they were destroyed. The smart pointers and
 * the stack object see to that at the end of each scope.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <memory>

#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

// Q_OBJECT gives each class a run-time name of its own; without it, a class would report its
// parent's. The chain TfrmBase, TfrmChatSingle, TfrmChatSingleEx lets the tests tell an exact
// match from an inherited one. Because these classes live in a .cpp file, its .moc is included at
// the end.
class TfrmBase : public QWidget {
    Q_OBJECT
};
class TfrmChatSingle : public TfrmBase {
    Q_OBJECT
};
class TfrmChatSingleEx : public TfrmChatSingle {
    Q_OBJECT
};
class TfrmOther : public QWidget {
    Q_OBJECT
};
// Registers itself while only its base part exists, as a form's shared constructor would.
class SelfRegisteringBase : public QWidget {
    Q_OBJECT
public:
    // In this constructor the object's run-time class is still SelfRegisteringBase, even when a
    // TfrmLateClass is being built, so a class name stored now would be the wrong one for good.
    SelfRegisteringBase() { WindowRegistry::Instance().Register(this, "7"); }
};
class TfrmLateClass : public SelfRegisteringBase {
    Q_OBJECT
};

WindowRegistry& Registry() { return WindowRegistry::Instance(); }

TEST(WindowRegistryTest, ExactKindOfAndLastFollowTheirRules) {
    auto sub = std::make_unique<TfrmChatSingleEx>();
    auto exact1 = std::make_unique<TfrmChatSingle>();
    auto exact2 = std::make_unique<TfrmChatSingle>();
    auto otherKey = std::make_unique<TfrmChatSingle>();
    auto other = std::make_unique<TfrmOther>();
    // The subclass goes in first on purpose: an exact search has to pass over it, while a kind-of
    // search has to return it.
    Registry().Register(sub.get(), "5");
    Registry().Register(exact1.get(), "5");
    Registry().Register(exact2.get(), "5");
    Registry().Register(otherKey.get(), "6");
    Registry().Register(other.get(), "5");

    struct Case {
        const char* what;
        QWidget* found;
        QWidget* expected;
    };
    // Under key "5" the heirs of TfrmChatSingle are sub, exact1 and exact2, in that order.
    // FindExact therefore gives exact1, FindKindOf gives sub and FindLast gives exact2.
    const Case cases[] = {
        {"exact skips the subclass", Registry().FindExact("TfrmChatSingle", "5"), exact1.get()},
        {"exact of the subclass", Registry().FindExact("TfrmChatSingleEx", "5"), sub.get()},
        {"with its namespace", Registry().FindExact("kal::TfrmChatSingle", "5"), exact1.get()},
        {"a name's tail is no class", Registry().FindExact("ChatSingle", "5"), nullptr},
        {"nor a wrong namespace", Registry().FindExact("other::TfrmChatSingle", "5"), nullptr},
        {"exact needs the exact class", Registry().FindExact("TfrmBase", "5"), nullptr},
        {"kind-of takes the first heir", Registry().FindKindOf("TfrmChatSingle", "5"), sub.get()},
        {"kind-of of the base", Registry().FindKindOf("TfrmBase", "5"), sub.get()},
        {"last heir", Registry().FindLast("TfrmChatSingle", "5"), exact2.get()},
        {"other key", Registry().FindExact("TfrmChatSingle", "6"), otherKey.get()},
        {"no such key", Registry().FindKindOf("TfrmChatSingle", "7"), nullptr},
        {"empty key is a key", Registry().FindKindOf("TfrmChatSingle", ""), nullptr},
        {"no such class", Registry().FindKindOf("TfrmNothing", "5"), nullptr},
        {"unrelated class", Registry().FindLast("TfrmOther", "5"), other.get()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, c.expected) << c.what;

    EXPECT_EQ(Registry().FindAll("TfrmChatSingle"),
              (QList<QWidget*>{sub.get(), exact1.get(), exact2.get(), otherKey.get()}));
    EXPECT_EQ(Registry().FindAll("TfrmChatSingle", "5"),
              (QList<QWidget*>{sub.get(), exact1.get(), exact2.get()}));
    // Sub, exact1, exact2 and other make four; otherKey is a QWidget too but stands under "6".
    EXPECT_EQ(Registry().FindAll("QWidget", "5").size(), 4);
}

TEST(WindowRegistryTest, DestroyedAndUnregisteredWidgetsAreNotFound) {
    auto first = std::make_unique<TfrmChatSingle>();
    auto second = std::make_unique<TfrmChatSingle>();
    Registry().Register(first.get(), "5");
    Registry().Register(second.get(), "5");
    const quint32 token = Registry().Token(first.get());

    // Destroying the widget is enough: no Unregister call comes before it, yet neither the lookups
    // nor the token may lead to it any more.
    first.reset();
    EXPECT_EQ(Registry().FindExact("TfrmChatSingle", "5"), second.get());
    EXPECT_EQ(Registry().FindAll("TfrmChatSingle").size(), 1);
    EXPECT_EQ(Registry().FromToken(token), nullptr);

    const quint32 secondToken = Registry().Token(second.get());
    // The widget itself lives on here, so its token stops working because of Unregister, not
    // because of destruction.
    Registry().Unregister(second.get());
    EXPECT_FALSE(Registry().IsRegistered(second.get()));
    EXPECT_EQ(Registry().FindKindOf("TfrmChatSingle", "5"), nullptr);
    EXPECT_EQ(Registry().FromToken(secondToken), nullptr);
}

TEST(WindowRegistryTest, KeysChangeAndRegisteringAgainDoesNotDuplicate) {
    auto a = std::make_unique<TfrmChatSingle>();
    auto b = std::make_unique<TfrmChatSingle>();
    Registry().Register(a.get(), "1000");
    Registry().Register(b.get(), "1000");
    Registry().SetKey(a.get(), "88vox-昵称");
    EXPECT_EQ(Registry().KeyOf(a.get()), "88vox-昵称");
    EXPECT_EQ(Registry().FindExact("TfrmChatSingle", "1000"), b.get());
    EXPECT_EQ(Registry().FindExact("TfrmChatSingle", "88vox-昵称"), a.get());

    Registry().Register(a.get(), "1000");  // keeps its place in the order
    // Had the second registration appended the widget, the list would be b, a, or hold a twice.
    EXPECT_EQ(Registry().FindAll("TfrmChatSingle"), (QList<QWidget*>{a.get(), b.get()}));
    EXPECT_EQ(Registry().FindExact("TfrmChatSingle", "1000"), a.get());

    auto unregistered = std::make_unique<TfrmChatSingle>();
    Registry().SetKey(unregistered.get(), "1000");  // not registered: stays out
    EXPECT_EQ(Registry().FindAll("TfrmChatSingle").size(), 2);
}

TEST(WindowRegistryTest, TheClassIsReadWhenLookingUp) {
    TfrmLateClass late;
    EXPECT_EQ(Registry().FindExact("TfrmLateClass", "7"), &late);
    // The widget registered itself as this class, but by now it is a TfrmLateClass and matches the
    // base only as a kind-of.
    EXPECT_EQ(Registry().FindExact("SelfRegisteringBase", "7"), nullptr);
    EXPECT_EQ(Registry().FindKindOf("SelfRegisteringBase", "7"), &late);
}

TEST(WindowRegistryTest, TokensAreNonzeroStableAndNotReused) {
    QSet<quint32> seen;
    for (int round = 0; round < 50; ++round) {
        auto a = std::make_unique<TfrmChatSingle>();
        auto b = std::make_unique<TfrmOther>();
        Registry().Register(a.get(), "1");
        const quint32 ta = Registry().Token(a.get());
        const quint32 tb = Registry().Token(b.get());  // unregistered widgets get one too
        ASSERT_NE(ta, 0u);
        ASSERT_NE(tb, 0u);
        EXPECT_EQ(Registry().Token(a.get()), ta);
        EXPECT_EQ(Registry().FromToken(ta), a.get());
        EXPECT_EQ(Registry().FromToken(tb), b.get());
        // Handing out a token does not register the widget.
        EXPECT_FALSE(Registry().IsRegistered(b.get()));
        // The set holds the tokens of earlier rounds only. That ta and tb differ from each other
        // follows from their leading to different widgets above.
        EXPECT_FALSE(seen.contains(ta));
        EXPECT_FALSE(seen.contains(tb));
        seen << ta << tb;
    }  // the widgets go each round; new ones may take the same addresses
    // All 100 tokens, two from each of 50 rounds, must be dead once their widgets are gone.
    for (quint32 token : seen) EXPECT_EQ(Registry().FromToken(token), nullptr);
    // Zero stands for no widget in both directions, which is why a real token may never be 0.
    EXPECT_EQ(Registry().FromToken(0), nullptr);
    EXPECT_EQ(Registry().Token(nullptr), 0u);
}

}  // namespace
}  // namespace kal

#include "WindowRegistryTest.moc"
