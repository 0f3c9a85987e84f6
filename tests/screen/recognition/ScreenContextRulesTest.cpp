#include "screen/RecognizedScreenText.h"
#include "screen/ScreenContextRules.h"

#include <gtest/gtest.h>

using namespace nimbel;

namespace {

RecognizedScreenText line(const QString &text, double x, double y, double width = 0.1, double height = 0.02)
{
    return {text, {x, y, width, height}, 0.9};
}

QStringList texts(const std::vector<RecognizedScreenText> &lines)
{
    QStringList result;
    for (const auto &l : lines)
        result.append(l.text);
    return result;
}

AccessibilityElementSummary element(const QString &role, std::optional<QString> label, std::optional<bool> enabled = {})
{
    return {role, std::move(label), enabled};
}

} // namespace

TEST(ReadingOrder, RowsTopDownThenLeftToRightAndStable)
{
    // y 0.100 and 0.110 are one row: the one further left comes first.
    auto ordered = inReadingOrder({line(QStringLiteral("right"), 0.5, 0.100), line(QStringLiteral("left"), 0.1, 0.110),
                                   line(QStringLiteral("below"), 0.0, 0.200), line(QStringLiteral("top"), 0.9, 0.010)});
    EXPECT_EQ(texts(ordered), (QStringList{QStringLiteral("top"), QStringLiteral("left"), QStringLiteral("right"),
                                           QStringLiteral("below")}));

    // Equal keys keep their order.
    ordered = inReadingOrder({line(QStringLiteral("a"), 0.2, 0.5), line(QStringLiteral("b"), 0.2, 0.5)});
    EXPECT_EQ(texts(ordered), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A chain of rows each within the tolerance of the next is no ordering at
    // all; sorting it must still end with every line exactly once.
    std::vector<RecognizedScreenText> chain;
    for (int i = 0; i < 200; ++i)
        chain.push_back(line(QString::number(i), (i * 37 % 100) / 100.0, 0.5 + (i % 7) * 0.02));
    const auto sorted = inReadingOrder(chain);
    ASSERT_EQ(sorted.size(), chain.size());
    QStringList all = texts(sorted);
    all.sort();
    QStringList expected = texts(chain);
    expected.sort();
    EXPECT_EQ(all, expected);
}

TEST(AcceptedLine, CleansAndDropsLowConfidenceAndSecrets)
{
    const QSize image(1000, 500);
    const auto kept = acceptedLine(QStringLiteral("  Save\n changes "), 0.9, QRect(100, 50, 200, 25), image);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, QStringLiteral("Save changes"));
    EXPECT_EQ(kept->rect, (NormalizedRect{0.1, 0.1, 0.2, 0.05}));
    EXPECT_DOUBLE_EQ(kept->confidence, 0.9);

    EXPECT_FALSE(acceptedLine(QStringLiteral("Save changes"), 0.29, QRect(0, 0, 10, 10), image));
    EXPECT_FALSE(acceptedLine(QStringLiteral(" \n "), 0.9, QRect(0, 0, 10, 10), image));
    EXPECT_FALSE(acceptedLine(QStringLiteral("Your password is set"), 0.9, QRect(0, 0, 10, 10), image));
    EXPECT_FALSE(acceptedLine(QStringLiteral("AbCd-EfGh-IjKl-MnOp-QrSt-UvWx-Yz"), 0.9, QRect(0, 0, 10, 10), image));
    // A box that reaches outside the image is cut to it.
    EXPECT_EQ(acceptedLine(QStringLiteral("Edge"), 0.9, QRect(900, 450, 200, 100), image)->rect,
              (NormalizedRect{0.9, 0.9, 0.1, 0.1}));
}

TEST(StatusLines, MarkersInBothLanguages)
{
    const QStringList visible{QStringLiteral("Upload failed"), QStringLiteral("Приложение обновлено"),
                              QStringLiteral("Save changes"), QStringLiteral("WARNING: low disk"),
                              QStringLiteral("Не удалось подключиться"),
                              QStringLiteral("Готово")};
    EXPECT_EQ(statusLines(visible), (QStringList{QStringLiteral("Upload failed"), QStringLiteral("Приложение обновлено"),
                                                 QStringLiteral("WARNING: low disk"),
                                                 QStringLiteral("Не удалось подключиться"), QStringLiteral("Готово")}));
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many.append(QStringLiteral("Step %1 completed").arg(i));
    EXPECT_EQ(statusLines(many).size(), 12);
}

TEST(PreparedControls, MatchesLabelsToLinesAndKeepsDistinctControls)
{
    const std::vector<RecognizedScreenText> recognized{
        line(QStringLiteral("Settings"), 0.1, 0.05),
        line(QStringLiteral("Press Continue to install"), 0.1, 0.30),
        line(QStringLiteral("Continue"), 0.6, 0.80),
    };
    const QList<AccessibilityElementSummary> elements{
        element(QStringLiteral("AXButton"), QStringLiteral("Continue"), true),
        element(QStringLiteral("AXButton"), QStringLiteral(" Continue "), true), // same key once cleaned
        element(QStringLiteral("AXButton"), QStringLiteral("Continue"), false),  // other flag: another control
        element(QStringLiteral("AXStaticText"), QStringLiteral("Settings")),
        element(QStringLiteral("AXButton"), std::nullopt),
        element(QStringLiteral("AXLink"), QStringLiteral("Open the Settings page")),
        element(QStringLiteral("AXTextField"), QStringLiteral("Password")),
        element(QStringLiteral("AXCheckBox"), QStringLiteral("Remember me")),
    };
    const auto controls = preparedControls(elements, recognized);
    ASSERT_EQ(controls.size(), 4u);
    // The first line in reading order that contains the label wins.
    EXPECT_EQ(controls[0].label, QStringLiteral("Continue"));
    EXPECT_EQ(controls[0].state, QStringLiteral("enabled"));
    EXPECT_EQ(controls[0].targetRect, recognized[1].rect);
    EXPECT_EQ(controls[1].state, QStringLiteral("disabled"));
    // The label contains the line's text.
    EXPECT_EQ(controls[2].label, QStringLiteral("Open the Settings page"));
    EXPECT_EQ(controls[2].targetRect, recognized[0].rect);
    EXPECT_EQ(controls[2].state, std::nullopt);
    // No line shows it: no rectangle.
    EXPECT_EQ(controls[3].label, QStringLiteral("Remember me"));
    EXPECT_EQ(controls[3].targetRect, std::nullopt);

    QList<AccessibilityElementSummary> many;
    for (int i = 0; i < 45; ++i)
        many.append(element(QStringLiteral("AXMenuItem"), QStringLiteral("Item %1").arg(i)));
    EXPECT_EQ(preparedControls(many, {}).size(), 30u);
}

TEST(AssembledContext, ListsSummaryAndNames)
{
    std::vector<RecognizedScreenText> recognized;
    for (const char *text : {"Privacy", "PRIVACY", "privacy", "Sync failed", "Connected"})
        recognized.push_back(line(QString::fromUtf8(text), 0.1, 0.1 * recognized.size()));
    for (int i = 0; i < 40; ++i)
        recognized.push_back(line(QStringLiteral("Row %1").arg(i), 0.1, 0.5 + i * 0.01));

    ScreenContextSources sources{QStringLiteral("2026-12-05T15:09:25.123Z"), QStringLiteral("Files"), std::nullopt,
                                 std::nullopt};
    auto context = assembledContext(sources, recognized);
    EXPECT_EQ(context.version, 1);
    EXPECT_EQ(context.captureID, QStringLiteral("2026-12-05T15:09:25.123Z"));
    EXPECT_EQ(context.product, QStringLiteral("Files"));
    // No window title and no accessibility context: no page at all.
    EXPECT_EQ(context.page, std::nullopt);
    EXPECT_FALSE(context.toJson().contains("page"));
    EXPECT_FALSE(context.screenSummary.contains(QStringLiteral("Page or window: ")));
    ASSERT_EQ(context.visibleText.size(), 32);
    EXPECT_EQ(context.visibleText.mid(0, 4), (QStringList{QStringLiteral("Privacy"), QStringLiteral("Sync failed"),
                                                          QStringLiteral("Connected"), QStringLiteral("Row 0")}));
    EXPECT_EQ(context.statuses, (QStringList{QStringLiteral("Sync failed"), QStringLiteral("Connected")}));
    EXPECT_TRUE(context.controls.empty());
    EXPECT_EQ(context.screenSummary,
              QStringLiteral("Application: Files. Key visible text: Privacy | Sync failed | Connected | Row 0 | Row 1 | "
                             "Row 2 | Row 3 | Row 4 | Row 5 | Row 6 | Row 7 | Row 8"));

    // The accessibility title wins over the capture's; the capture's name over the accessibility one.
    AccessibilityContext accessibility;
    accessibility.applicationName = QStringLiteral("Other");
    accessibility.focusedWindowTitle = QStringLiteral("Preferences");
    accessibility.elements = {element(QStringLiteral("AXButton"), QStringLiteral("Connected"), true)};
    sources.windowTitle = QStringLiteral("Window title");
    sources.accessibility = accessibility;
    context = assembledContext(sources, recognized);
    EXPECT_EQ(context.page, QStringLiteral("Preferences"));
    EXPECT_EQ(context.product, QStringLiteral("Files"));
    ASSERT_EQ(context.controls.size(), 1u);
    EXPECT_EQ(context.controls[0].targetRect, recognized[4].rect);
    EXPECT_TRUE(context.screenSummary.startsWith(QStringLiteral("Application: Files. Page or window: Preferences. ")));

    sources.applicationName.reset();
    sources.accessibility->focusedWindowTitle.reset();
    context = assembledContext(sources, {});
    EXPECT_EQ(context.product, QStringLiteral("Other"));
    EXPECT_EQ(context.page, QStringLiteral("Window title"));
    EXPECT_EQ(context.screenSummary, QStringLiteral("Application: Other. Page or window: Window title"));

    // Names that the filter flags never leave either.
    sources.windowTitle = QStringLiteral("Reset your password");
    sources.applicationName = QStringLiteral("ghp_1234567890abcdefghijklmnopqrstuvwxyz");
    context = assembledContext(sources, {});
    EXPECT_EQ(context.page, std::nullopt);
    EXPECT_EQ(context.product, std::nullopt);
    EXPECT_EQ(context.screenSummary, QString());

    // The summary stops at 700 characters.
    std::vector<RecognizedScreenText> wide;
    for (int i = 0; i < 12; ++i)
        wide.push_back(line(QString(100, QChar(u'a' + i)), 0.1, 0.05 * i));
    EXPECT_EQ(assembledContext({QStringLiteral("id"), std::nullopt, std::nullopt, std::nullopt}, wide).screenSummary.size(),
              700);
}
