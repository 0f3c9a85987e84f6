// The rules of the accessibility summary that need no application: the page
// address, the JSON form, which elements are listed, and the role table.
#include "screen/AccessibilityContext.h"
#include "screen/AccessibilityElementCollector.h"
#include "screen/SanitizedURL.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nimbel;

namespace {

TEST(SanitizedURL, KeepsOnlySchemeHostPathAndOrdinaryQueryItemsOfWebAddressesWithinTheLimit)
{
    const struct
    {
        const char *address;
        const char *expected; // nullptr: no address at all
    } cases[] = {
        {"https://alice:pa55@shop.example.com/orders/42?token=abc123&sort=desc#details",
         "https://shop.example.com/orders/42?sort=desc"},
        {"HTTPS://Example.com/Path", "https://example.com/Path"},
        // Kept items keep their order and their encoding; no dangling "?".
        {"https://e.com/s?b=2&session=x&a=1&q=caf%C3%A9+au+lait", "https://e.com/s?b=2&a=1&q=caf%C3%A9+au+lait"},
        {"https://e.com/s?code=1&state_token=2&token=3", "https://e.com/s?state_token=2"},
        // Blocked names in any spelling; near misses stay.
        {"https://e.com/p?Api-Key=leak&x=1", "https://e.com/p?x=1"},
        {"https://e.com/p?api%5Fkey=leak&x=1", "https://e.com/p?x=1"},
        {"https://e.com/p?keys=1&tokenizer=2&auth_mode=3", "https://e.com/p?keys=1&tokenizer=2&auth_mode=3"},
        // Only web addresses with a host.
        {"", nullptr},
        {"file:///home/owner/notes.txt", nullptr},
        {"http://exa mple.com/", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitizedURL(QString::fromUtf8(c.address)),
                  c.expected ? std::optional(QString::fromUtf8(c.expected)) : std::nullopt)
            << c.address;
    EXPECT_EQ(sanitizedURL(std::nullopt), std::nullopt);
    // Long addresses are cut to two thousand characters. (That a cut address reads back as
    // itself, and that no blocked name survives, is the sanitised-address fuzzer's property.)
    const auto cut = sanitizedURL(QStringLiteral("https://e.com/") + QString(2500, u'a'));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 2000);
}

TEST(AccessibilityContextJson, LeavesOutAbsentValues)
{
    AccessibilityContext context;
    context.applicationName = QStringLiteral("Files");
    context.elements = {{QStringLiteral("AXButton"), std::nullopt, std::nullopt},
                        {QStringLiteral("AXCheckBox"), QStringLiteral("Hidden files"), false}};
    const auto json = context.toJson();
    EXPECT_FALSE(json.contains("page_url"));
    EXPECT_EQ(json["elements"][0].dump(), R"({"role":"AXButton"})");
    EXPECT_EQ(json["elements"][1]["enabled"], false);
}

TEST(AccessibilityElementCollector, ListsIncludedRolesOnceAndWithholdsSecrets)
{
    AccessibilityElementCollector collector;
    EXPECT_TRUE(collector.add(QStringLiteral("AXButton"), QStringLiteral("Save"), true));
    EXPECT_FALSE(collector.add(QStringLiteral("AXButton"), QStringLiteral("Save"), true)) << "same role, label, state";
    EXPECT_TRUE(collector.add(QStringLiteral("AXButton"), QStringLiteral("Save"), false)) << "another state";
    EXPECT_TRUE(collector.add(QStringLiteral("AXButton"), QStringLiteral("Save"), std::nullopt)) << "no state";
    EXPECT_TRUE(collector.add(QStringLiteral("AXLink"), QStringLiteral("Save"), true)) << "another role";
    EXPECT_FALSE(collector.add(QStringLiteral("AXGroup"), QStringLiteral("Toolbar"), true)) << "not summarised";
    EXPECT_TRUE(collector.add(QStringLiteral("AXButton"), std::nullopt, true)) << "a control needs no label";
    EXPECT_FALSE(collector.add(QStringLiteral("AXStaticText"), std::nullopt, true)) << "text without text";
    EXPECT_TRUE(collector.add(QStringLiteral("AXStaticText"), QStringLiteral("Ready"), true));

    // A label that looks like a secret is left out: the control keeps role and
    // state (and so equals an unlabelled one), a static text disappears.
    EXPECT_FALSE(collector.add(QStringLiteral("AXButton"), QStringLiteral("ghp_16C7e42F292c6912E7710c838347Ae178B4a"), true));
    EXPECT_TRUE(collector.add(QStringLiteral("AXTextField"), QStringLiteral("Your password"), true));
    EXPECT_FALSE(collector.add(QStringLiteral("AXStaticText"), QStringLiteral("API key: sk_live_4eC39HqLyjWDarjtT1zdp7dc"), true));

    const QList<AccessibilityElementSummary> expected{
        {QStringLiteral("AXButton"), QStringLiteral("Save"), true},
        {QStringLiteral("AXButton"), QStringLiteral("Save"), false},
        {QStringLiteral("AXButton"), QStringLiteral("Save"), std::nullopt},
        {QStringLiteral("AXLink"), QStringLiteral("Save"), true},
        {QStringLiteral("AXButton"), std::nullopt, true},
        {QStringLiteral("AXStaticText"), QStringLiteral("Ready"), true},
        {QStringLiteral("AXTextField"), std::nullopt, true},
    };
    EXPECT_EQ(collector.elements(), expected);
}

} // namespace
