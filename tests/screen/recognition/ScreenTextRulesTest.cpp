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

TEST(IsSensitive, KeywordsAndKeysAreFlaggedOrdinaryTextIsNot)
{
    const struct
    {
        const char16_t *text;
        bool sensitive;
    } cases[] = {
        {u"Password", true}, {u"Ваш ПАРОЛЬ", true}, {u"client secret", true}, {u"Personal API key", true},
        {u"Access token", true},
        // keys on their own, grouped by spaces or hyphens, or after a label
        {u"sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7", true}, {u"ABCD 1234 EFGH 5678 IJKL 9012", true},
        {u"AbCd-EfGh-IjKl-MnOp-QrSt-UvWx-Yz12", true}, {u"Key: sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7", true},
        {u"Ключ sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7", true}, {u"dGhpcyBpcyBhIHNlY3JldCB2YWx1ZQ==", true},
        {u"ghp_1234567890abcdefghijklmnopqrstuvwxyz", true},
        // a key in a text field, its border read along with it
        {u"|zelm-PlantedFieldKey7Qx9Lm2Vb8NW4TCS ]", true}, {u"(sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7),", true},
        {u"Share usage statistics with the developers", false},
        {u"Allow screen recording for this application", false}, {u"Clear browsing data when closing", false},
        {u"Reset to defaults", false}, {u"Your Library", false}, {u"Paper Planes at Dawn", false},
        {u"Мастер установит программу на ваш компьютер", false}, {u"Отправлять отчёты об ошибках", false},
        {u"https://hooks.example.com/incoming/build", false}, {u"Заказ 1004", false}, {u"1200,00 ₽", false},
        // short base64-looking groups stay below the key length, unless they look generated
        {u"ABCD 1234 EFGH 5678 IJKL", false}, {u"sk_live_51HxQ2eZvKYlo", true}, {u"sk_live_51HxQ2e", false},
        // The whole text is read as one run only without ordinary words; upper-case
        // and short words are not ordinary; anything outside base64 breaks a run.
        {u"Order ABCD 1234 EFGH 5678 IJKL 9012", false}, {u"ID ABCD 1234 EFGH 5678 IJKL 9012", true},
        {u"KEY ABCD 1234 EFGH 5678 IJKL 9012", true}, {u"ABCD 1234 EFGH 5678 IJKL 9012 ?", false},
        // A key the recogniser broke apart at its separators, among ordinary words.
        {u"sk live 4eC39HqLyjWDarjtT1 zdp7dc", true}, {u"Your key is 4eC39Hq LyjWDarjtT1 zdp7dc now", true},
        {u"Version 2 Released Today", false}, {u"Wi-Fi 6 Router AX3000 Setup", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSensitive(QStringView(c.text)), c.sensitive) << QString::fromUtf16(c.text).toStdString();

    // A lone surrogate made every pattern fail, and the key went through.
    const QString broken = QChar(0xD83D) + QStringLiteral(" (sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7) ") + QChar(0xDC4D);
    EXPECT_TRUE(isSensitive(broken));
    EXPECT_TRUE(isSensitive(*sanitized(broken)));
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
