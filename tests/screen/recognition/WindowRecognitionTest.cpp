#include "RenderedScreen.h"

#include "screen/TextRecognizer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace nimbel;

using nimbel::test::find;

// A real dialog of another application (yad, a GTK program) on the display,
// read from the display's own pixels.
TEST(WindowRecognition, ReadsARealDialogOnTheDisplay)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display (scripts/with-session)";
    if (QStandardPaths::findExecutable(QStringLiteral("yad")).isEmpty())
        GTEST_SKIP() << "yad is not installed (scripts/install-deps)";

    TextRecognizer recognizer;
    ASSERT_TRUE(recognizer.waitUntilReady());

    QProcess dialog;
    dialog.start(QStringLiteral("yad"),
                 {QStringLiteral("--title=Installer"), QStringLiteral("--geometry=640x220+120+140"),
                  QStringLiteral("--fixed"), QStringLiteral("--no-escape"), QStringLiteral("--borders=16"),
                  QStringLiteral("--text=Загрузка завершена\nShare usage statistics with the developers\n"
                                 "Access token ghp_1234567890abcdefghijklmnopqrstuvwx"),
                  QStringLiteral("--button=Продолжить:0"), QStringLiteral("--button=Cancel:1")});
    ASSERT_TRUE(dialog.waitForStarted());

    // The window needs a moment to be mapped and drawn: read until it shows.
    std::vector<RecognizedScreenText> lines;
    QImage shot;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QCoreApplication::processEvents();
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        lines = recognizer.recognizeText(shot);
        if (find(lines, QStringLiteral("Продолжить")) && find(lines, QStringLiteral("Cancel")))
            break;
        QThread::msleep(300);
    }
    dialog.kill();
    dialog.waitForFinished();

    const std::string all = nimbel::test::all(lines).toStdString();
    for (const char *expected : {"Загрузка завершена", "Share usage statistics with the developers", "Продолжить",
                                 "Cancel"}) {
        EXPECT_TRUE(find(lines, QString::fromUtf8(expected))) << expected << " not in: " << all;
    }
    EXPECT_EQ(all.find("ghp_"), std::string::npos);
    EXPECT_EQ(all.find("token"), std::string::npos);

    // The button's line lies inside the dialog's area on the screen.
    if (const auto *button = find(lines, QStringLiteral("Продолжить"))) {
        const double x = button->rect.x * shot.width();
        const double y = button->rect.y * shot.height();
        EXPECT_GT(x, 100);
        EXPECT_LT(x, 120 + 660);
        EXPECT_GT(y, 140);
        EXPECT_LT(y, 140 + 260);
    }
}
