#include "RenderedScreen.h"

#include "screen/LocalScreenContextPreparer.h"
#include "screen/SecretCover.h"
#include "screen/TextRecognizer.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

using namespace nimbel;
using nimbel::test::RenderedScreen;
using nimbel::test::all;
using nimbel::test::find;

namespace {

struct Screen
{
    QImage image;
    QRect continueButton;
    QRect title;
    std::vector<QRect> secrets;
};

// A settings page in both languages, with buttons, a dark panel, an amount
// in roubles and two planted secrets.
Screen settingsPage()
{
    RenderedScreen page(1200, 800);
    Screen screen;
    page.fill(QRect(0, 0, 220, 800), QColor(0xe8, 0xe8, 0xec));
    page.text(QStringLiteral("General"), QPoint(24, 24), 15);
    page.button(QStringLiteral("Privacy"), QRect(12, 50, 196, 30), QColor(0x0a, 0x84, 0xff), Qt::white, 15);
    screen.title = page.text(QStringLiteral("Privacy & Security"), QPoint(260, 24), 22, Qt::black, true);
    page.text(QStringLiteral("Share usage statistics with the developers"), QPoint(260, 80), 15);
    page.text(QStringLiteral("Off"), QPoint(900, 80), 15);
    page.text(QStringLiteral("Загрузка компонентов"), QPoint(260, 120), 15);
    page.text(QStringLiteral("Загрузка завершена"), QPoint(800, 120), 15, QColor(0x1a, 0x8a, 0x3a));
    page.text(QStringLiteral("Personal API key"), QPoint(260, 160), 15);
    screen.secrets = {page.text(QStringLiteral("sk_live_51HxQ2eZvKYlo2CQxT9mBpL4wR7"), QPoint(760, 160), 15),
                      page.text(QStringLiteral("Recovery code ABCD-1234-EFGH-5678-IJKL-9012"), QPoint(260, 200), 15)};
    page.text(QStringLiteral("Итого 1250,00 ₽"), QPoint(260, 240), 15);
    page.text(QStringLiteral("Batch 12"), QPoint(800, 240), 15);
    page.fill(QRect(240, 290, 700, 60), QColor(0x12, 0x12, 0x12));
    page.text(QStringLiteral("Now playing: Northern Lights"), QPoint(260, 310), 15, QColor(0xb3, 0xb3, 0xb3));
    page.text(QStringLiteral("Warning: sync failed"), QPoint(260, 380), 15, QColor(0xd0, 0x02, 0x1b));
    screen.continueButton = page.button(QStringLiteral("Продолжить"), QRect(260, 430, 140, 32),
                                        QColor(0x0a, 0x84, 0xff), Qt::white, 15);
    page.button(QStringLiteral("Save changes"), QRect(412, 430, 130, 32), QColor(0xd1, 0xd1, 0xd6), Qt::black, 15);
    screen.image = page.image();
    return screen;
}

// Whether `inner` lies within the pixels `drawn` on an image of `size`.
bool inside(const NormalizedRect &inner, const QRect &drawn, QSize size, double slack = 0.005)
{
    const NormalizedRect outer = NormalizedRect::fromPixels(drawn, size);
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack
        && inner.x + inner.width <= outer.x + outer.width + slack
        && inner.y + inner.height <= outer.y + outer.height + slack;
}

TextRecognizer &recognizer()
{
    static TextRecognizer shared;
    return shared;
}

} // namespace

TEST(TextRecognition, ReadsEveryLineWithItsBoxAndWithholdsSecrets)
{
    ASSERT_TRUE(recognizer().waitUntilReady()) << "the Latin, eng and rus models are installed (scripts/install-deps)";
    const Screen screen = settingsPage();
    const auto lines = recognizer().recognizeText(screen.image);
    const QString read = all(lines);

    for (const char *expected : {"General", "Privacy", "Privacy & Security", "Share usage statistics with the developers",
                                 "Загрузка компонентов", "Загрузка завершена", "Итого 1250,00 ₽", "Batch 12",
                                 "Now playing: Northern Lights", "Warning: sync failed", "Продолжить", "Save changes"}) {
        EXPECT_TRUE(find(lines, QString::fromUtf8(expected))) << expected << " not in: " << read.toStdString();
    }
    // A word alone gives no x-height to tell "O" from "o" by.
    EXPECT_TRUE(read.split(QStringLiteral(" | ")).contains(QStringLiteral("Off"), Qt::CaseInsensitive)) << read.toStdString();
    // Secrets and the lines naming them never come out.
    for (const char *secret : {"sk_live", "51HxQ2", "ABCD", "9012", "API key"})
        EXPECT_FALSE(read.contains(QString::fromUtf8(secret), Qt::CaseInsensitive)) << secret;

    // Where they were is known, and covering it leaves nothing of them to read
    // and the other lines as they were.
    const std::vector<NormalizedRect> withheld = recognizer().lastCounts().withheld;
    const QImage covered = coverWithheldLines(screen.image, withheld);
    for (const QRect &secret : screen.secrets) {
        for (const QPoint corner : {secret.topLeft(), secret.bottomRight(), secret.center()})
            EXPECT_EQ(covered.pixel(corner), qRgb(0, 0, 0)) << corner.x() << "," << corner.y();
    }
    const auto uncovered = recognizer().recognizeText(covered);
    EXPECT_TRUE(recognizer().lastCounts().withheld.empty()) << all(uncovered).toStdString();
    EXPECT_TRUE(find(uncovered, QStringLiteral("Итого 1250,00 ₽"))) << all(uncovered).toStdString();
    EXPECT_TRUE(find(uncovered, QStringLiteral("Batch 12"))) << all(uncovered).toStdString();

    // Boxes: normalised, top-left origin, around what was drawn.
    const QSize size = screen.image.size();
    const auto *button = find(lines, QStringLiteral("Продолжить"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(inside(button->rect, screen.continueButton, size));
    EXPECT_GT(button->rect.width, NormalizedRect::fromPixels(screen.continueButton, size).width / 2);
    const auto *title = find(lines, QStringLiteral("Privacy & Security"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(inside(title->rect, screen.title.adjusted(-2, -2, 2, 2), size));

    // Reading order: the sidebar's first row and the title share a row; the
    // buttons come last, left to right.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, QStringLiteral("General"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Privacy & Security"));
    EXPECT_EQ(lines[lines.size() - 2].text, QStringLiteral("Продолжить"));
    EXPECT_EQ(lines.back().text, QStringLiteral("Save changes"));
}

TEST(TextRecognition, ReadsOnlyTheLinesAWindowChanged)
{
    TextRecognizer remembering;
    ASSERT_TRUE(remembering.waitUntilReady());
    const Screen screen = settingsPage();
    const auto first = remembering.recognizeText(screen.image);
    const TextRecognizer::ReadingCounts fresh = remembering.lastCounts();
    EXPECT_GT(fresh.read, 0u);
    EXPECT_EQ(fresh.cached, 0u);

    // The same window again: every line comes from what was read, secrets
    // still withheld.
    const auto again = remembering.recognizeText(screen.image);
    EXPECT_EQ(remembering.lastCounts().read, 0u);
    EXPECT_EQ(remembering.lastCounts().cached, fresh.read);
    EXPECT_EQ(all(again), all(first));
    EXPECT_FALSE(all(again).contains(QStringLiteral("sk_live")));

    // One line changed: that line is read, the others are not.
    Screen changed = settingsPage();
    RenderedScreen ticked(200, 30);
    ticked.text(QStringLiteral("Batch 13"), QPoint(0, 4), 15);
    QPainter painter(&changed.image);
    painter.drawImage(QPoint(800, 236), ticked.image());
    painter.end();
    const auto afterChange = remembering.recognizeText(changed.image);
    EXPECT_TRUE(find(afterChange, QStringLiteral("Batch 13"))) << all(afterChange).toStdString();
    EXPECT_FALSE(find(afterChange, QStringLiteral("Batch 12")));
    EXPECT_GE(remembering.lastCounts().read, 1u);
    EXPECT_LE(remembering.lastCounts().read, 2u); // the line, and at most a look in the other alphabet
    EXPECT_GE(remembering.lastCounts().cached, fresh.read - 2); // every reading but the old line's
}

// Kinds of text that screens show beside ordinary labels, each on a page a
// browser rendered (data/NAME.html).
TEST(TextRecognition, ReadsPlaceholdersCodeTabLabelsAndAccents)
{
    const struct
    {
        const char *page;
        std::vector<const char *> lines;
    } pages[] = {
        {"placeholders", {"Search messages", "Введите название города"}},
        {"code", {"for (auto &[key, value] : items) {", "if (!value.empty()) out[key] = value;", "}"}},
        {"tabs", {"OVERVIEW", "ACTIVITY", "SETTINGS", "ИСТОРИЯ"}},
        {"accents", {"Jürgen Müller", "Société Générale", "José Muñoz", "Bäckerei Schäfer"}},
    };
    for (const auto &page : pages) {
        const QImage image(QStringLiteral(NIMBEL_RENDERED_PAGES_DIR "/%1.png").arg(QLatin1String(page.page)));
        ASSERT_FALSE(image.isNull()) << page.page;
        const auto lines = recognizer().recognizeText(image);
        for (const char *expected : page.lines)
            EXPECT_TRUE(find(lines, QString::fromUtf8(expected))) << page.page << ": " << expected << " not in "
                                                                 << all(lines).toStdString();
    }
}

// A dialog captured under Xvfb: German and Russian labels, a selection
// highlight inside a field's outline, and the window's frame, which is no text.
TEST(TextRecognition, ReadsADialogsFormAndNotItsFrame)
{
    const QImage image(QStringLiteral(NIMBEL_RENDERED_PAGES_DIR "/dialog-de.png"));
    ASSERT_FALSE(image.isNull());
    const auto lines = recognizer().recognizeText(image);
    for (const char *expected : {"Kontakt bearbeiten", "Jürgen", "Straße", "Hauptstraße 5", "Город", "Москва", "Übernehmen"})
        EXPECT_TRUE(find(lines, QString::fromUtf8(expected))) << expected << " not in " << all(lines).toStdString();
    for (const auto &line : lines)
        EXPECT_LT(line.rect.y, 0.95) << line.text.toStdString();
}

TEST(TextRecognition, EmptyAndBlankImagesGiveNoLines)
{
    EXPECT_TRUE(recognizer().recognizeText(QImage()).empty());
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizer().recognizeText(blank).empty());
}

// (What the preparer makes of a real window and sends: the sent-context and highlight end-to-end tests.)
TEST(LocalScreenContextPreparer, GoingAwayWaitsForTheReadingInFlight)
{
    auto preparer = std::make_unique<LocalScreenContextPreparer>();
    std::optional<PreparedScreenContext> prepared;
    auto waiting = [](QCoro::Task<PreparedScreenContext> task, std::optional<PreparedScreenContext> *out) -> QCoro::Task<> {
        out->emplace(co_await std::move(task));
    }(preparer->prepare({settingsPage().image, QStringLiteral("capture-1"), QStringLiteral("Settings"), std::nullopt,
                         std::nullopt}),
      &prepared);
    // Joins the reading still running; the caller resumes later, from the
    // event loop, without the preparer.
    preparer.reset();
    EXPECT_FALSE(prepared.has_value());
    QCoro::waitFor(std::move(waiting));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->captureID, QStringLiteral("capture-1"));
    EXPECT_TRUE(prepared->visibleText.contains(QStringLiteral("Продолжить")));
}
