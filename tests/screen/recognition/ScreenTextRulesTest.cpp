#include "screen/ScreenTextRules.h"

#include <gtest/gtest.h>

using namespace nimbel;

TEST(Sanitized, CollapsesControlsAndSpacesTrimsAndCutsToGraphemes)
{
    EXPECT_EQ(sanitized(std::nullopt), std::nullopt);
    EXPECT_EQ(sanitized(QStringLiteral(" \t\n ")), std::nullopt);
    EXPECT_EQ(sanitized(QStringLiteral("\x01\x02")), std::nullopt);
    EXPECT_EQ(sanitized(QStringLiteral("  Save\x07\x08 \n changes\x7F ")), QStringLiteral("Save changes"));
    // A no-break space and an ideographic space count as white space too.
    EXPECT_EQ(sanitized(QStringLiteral("Готово\u00A0\u3000сейчас")), QStringLiteral("Готово сейчас"));

    const QString long300 = QString(300, QLatin1Char('a'));
    EXPECT_EQ(sanitized(long300)->size(), 240);
    // "é" written as e + combining accent is one character: the cut never splits it.
    QString accented;
    for (int i = 0; i < 250; ++i)
        accented += QStringLiteral("e\u0301");
    const QString cut = *sanitized(accented);
    EXPECT_EQ(cut.size(), 480);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("e\u0301")));
}

TEST(IsSensitive, KeywordsAndKeysAreFlagged)
{
    for (const char16_t *text : {u"Password", u"Ваш ПАРОЛЬ", u"client secret", u"Personal API key", u"Access token",
                                 // keys on their own, grouped by spaces or hyphens, or after a label
                                 u"sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7", u"ABCD 1234 EFGH 5678 IJKL 9012",
                                 u"AbCd-EfGh-IjKl-MnOp-QrSt-UvWx-Yz12", u"Key: sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7",
                                 u"Ключ sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7", u"dGhpcyBpcyBhIHNlY3JldCB2YWx1ZQ==",
                                 u"ghp_1234567890abcdefghijklmnopqrstuvwxyz",
                                 // a key in a text field, its border read along with it
                                 u"|zelm-PlantedFieldKey7Qx9Lm2Vb8NW4TCS ]", u"(sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7),"}) {
        EXPECT_TRUE(isSensitive(QStringView(text))) << QString::fromUtf16(text).toStdString();
    }
}

TEST(IsSensitive, BrokenCharacterNextToAKeyDoesNotHideIt)
{
    // A lone surrogate made every pattern fail, and the key went through.
    const QString text = QChar(0xD83D) + QStringLiteral(" (sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7) ") + QChar(0xDC4D);
    EXPECT_TRUE(isSensitive(text));
    EXPECT_TRUE(isSensitive(*sanitized(text)));
}

TEST(IsSensitive, OrdinaryTextIsNotFlagged)
{
    for (const char16_t *text : {u"Share usage statistics with the developers",
                                 u"Allow screen recording for this application", u"Clear browsing data when closing",
                                 u"Reset to defaults", u"Your Library",
                                 u"Paper Planes at Dawn", u"Мастер установит программу на ваш компьютер",
                                 u"Отправлять отчёты об ошибках", u"https://hooks.example.com/incoming/build",
                                 u"Заказ 1004", u"1200,00 ₽",
                                 // short base64-looking groups stay below the key length
                                 u"ABCD 1234 EFGH 5678 IJKL", u"sk_live_51HxQ2eZvKYlo"}) {
        EXPECT_FALSE(isSensitive(QStringView(text))) << QString::fromUtf16(text).toStdString();
    }
}

TEST(IsSensitive, WholeTextIsReadOnlyWithoutOrdinaryWords)
{
    // Read as one run these pieces would be a key; "Order" is an ordinary word, so they are not.
    EXPECT_FALSE(isSensitive(u"Order ABCD 1234 EFGH 5678 IJKL 9012"));
    // Upper-case words and short words are not ordinary words: the pieces are read together.
    EXPECT_TRUE(isSensitive(u"ID ABCD 1234 EFGH 5678 IJKL 9012"));
    EXPECT_TRUE(isSensitive(u"KEY ABCD 1234 EFGH 5678 IJKL 9012"));
    // Anything outside the base64 alphabet breaks a run.
    EXPECT_FALSE(isSensitive(u"ABCD 1234 EFGH 5678 IJKL 9012 ?"));
}

TEST(Unique, KeepsFirstSpellingAndStopsAtLimit)
{
    const QStringList lines{QStringLiteral("Save"), QStringLiteral("SAVE"), QStringLiteral("save"),
                            QStringLiteral("Отмена"), QStringLiteral("ОТМЕНА"), QStringLiteral("Next"),
                            QStringLiteral("Back")};
    EXPECT_EQ(unique(lines, 32), (QStringList{QStringLiteral("Save"), QStringLiteral("Отмена"),
                                              QStringLiteral("Next"), QStringLiteral("Back")}));
    EXPECT_EQ(unique(lines, 2), (QStringList{QStringLiteral("Save"), QStringLiteral("Отмена")}));
    EXPECT_TRUE(unique(lines, 0).isEmpty());
}
