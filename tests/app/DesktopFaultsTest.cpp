// The paired assistant on desktops that miss a piece or misbehave, and with
// secrets on the screen. With no tray host, key store or accessibility bus it
// answers a screen question from the picture alone; nothing it writes or sends
// as text holds a secret planted in the window in front or its API key; an
// application in front that hangs or closes mid-question holds nothing up.
#include "AssistantSession.h"

#include <QDirIterator>

#include <csignal>

using namespace nimbel::test;

namespace {

const QString screenQuestion = QStringLiteral("Where is the Continue button on this screen?");
const QString typedQuestion = QStringLiteral("What is the capital of France?");
const QString typedAnswer = QStringLiteral("Paris is the capital of France.");

class DesktopFaults : public AssistantSession
{
protected:
    void TearDown() override
    {
        if (dialog.state() == QProcess::Running)
            ::kill(pid_t(dialog.processId()), SIGCONT);
        AssistantSession::TearDown();
        stop(windowManager);
        stop(display);
        if (!previousDisplay.isEmpty())
            qputenv("DISPLAY", previousDisplay);
    }

    // Asks `question` in front of the dialog; answers the payload of the one analysis.
    QJsonObject askAboutTheScreen()
    {
        EXPECT_NO_FATAL_FAILURE(ask(screenQuestion));
        EXPECT_TRUE(waitFor([&] {
            return !entry(journal(), QStringLiteral("/v1/desktop/chat")).isEmpty()
                && lastDisplayed(QStringLiteral("user")) == screenQuestion && records().contains(u"screen_facts=")
                && lastDisplayed(QStringLiteral("assistant")).contains(u"Continue");
        })) << records().toStdString() << QJsonDocument(journal()).toJson().toStdString();
        EXPECT_FALSE(records().contains(u"turn_failed")) << records().toStdString();
        const QJsonArray requests = journal();
        EXPECT_EQ(count(requests, QStringLiteral("/v1/desktop/analyze")), 1);
        return entry(requests, QStringLiteral("/v1/desktop/analyze")).value(u"payload").toObject();
    }

    // The application is still running (an abort would have ended it), and
    // ends when the desktop asks it to.
    void expectRunningThenStop()
    {
        ASSERT_EQ(app.state(), QProcess::Running) << records().toStdString();
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(10000));
        records();
    }

    // The screen question's turn ended, answered or failed, and the next
    // question typed into the chat is answered: nothing hangs.
    void expectTurnEndsAndNextIsAnswered()
    {
        EXPECT_TRUE(waitFor([&] {
            return records().contains(u"turn_failed") || !entry(journal(), QStringLiteral("/v1/desktop/chat")).isEmpty();
        })) << records().toStdString() << QJsonDocument(journal()).toJson().toStdString();
        EXPECT_EQ(bubbles(QStringLiteral("user")), QStringList{screenQuestion});
        ASSERT_NO_FATAL_FAILURE(typeQuestion(typedQuestion));
        ASSERT_TRUE(waitFor([&] { return bubbles(QStringLiteral("assistant")).contains(typedAnswer); }))
            << records().toStdString();
        EXPECT_EQ(bubbles(QStringLiteral("user")), (QStringList{screenQuestion, typedQuestion}));
        ASSERT_EQ(app.state(), QProcess::Running);
    }

    // A display of the test's own with a window manager and no tray host.
    void startBareDisplay()
    {
        // The server names a free display once it accepts clients.
        endWithTest(display);
        display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        ASSERT_TRUE(display.waitForStarted(10000) && display.waitForReadyRead(20000));
        const QString name = u':' + QString::fromUtf8(display.readLine()).trimmed();
        previousDisplay = qgetenv("DISPLAY");
        // xdotool and the programs started here look at this display from now on.
        qputenv("DISPLAY", name.toUtf8());
        env.insert(QStringLiteral("DISPLAY"), name);
        endWithTest(windowManager);
        windowManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted(10000));
    }

    QProcess display;
    QProcess windowManager;
    QByteArray previousDisplay;
};

QJsonObject answering()
{
    const QJsonObject reply{{QStringLiteral("match"), QStringLiteral("capital of france")},
                            {QStringLiteral("sentences"), QJsonArray{typedAnswer}}};
    return {{QStringLiteral("chat"), QJsonObject{{QStringLiteral("replies"), QJsonArray{reply}}}}};
}

// A display with a window manager and no tray host, no key store, and no
// accessibility bus (no session bus at all).
TEST_F(DesktopFaults, BareDesktopAnswersFromThePictureAndOpensFromASecondLaunch)
{
    ASSERT_NO_FATAL_FAILURE(startBareDisplay());
    // An address nobody listens on: the session bus is gone.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    ASSERT_NO_FATAL_FAILURE(startPlatform(answering()));
    ASSERT_NO_FATAL_FAILURE(pair());
    // With no key store the key is kept in a file of the owner's alone.
    const QString keyFile = home.filePath(QStringLiteral("data/Nimbel/platform-api-key"));
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    ASSERT_NO_FATAL_FAILURE(openDialog());
    const QJsonObject payload = askAboutTheScreen();
    // The picture and what was read from it went out; no accessibility summary.
    EXPECT_FALSE(payload.value(u"capture").toObject().isEmpty());
    EXPECT_FALSE(payload.value(u"prepared_screen_context").toObject().isEmpty());
    EXPECT_TRUE(payload.value(u"accessibility").isUndefined() || payload.value(u"accessibility").isNull())
        << QJsonDocument(payload).toJson().toStdString();
    EXPECT_FALSE(records().contains(u"dbind-ERROR")) << records().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectRunningThenStop());

    // An ordinary start with the introduction done leaves the chat closed; with
    // no tray to click, launching the assistant again is the way in.
    stop(dialog);
    env.remove(QStringLiteral("ZELM_DESKTOP_QA_MODE"));
    QSettings preferences(home.filePath(QStringLiteral("config/app.nimbel.desktop.conf")), QSettings::IniFormat);
    preferences.setValue(QStringLiteral("desktopFirstRunCompletedVersion"), 1);
    preferences.sync();
    ASSERT_NO_FATAL_FAILURE(launch({}));
    ASSERT_TRUE(waitFor([&] { return records().contains(u"event=startup mode=ordinary"); })) << records().toStdString();
    EXPECT_TRUE(expandedPanel().isEmpty());
    const auto launchAgain = [&](const QStringList &arguments) {
        QProcess again;
        again.setProcessEnvironment(env);
        again.start(QStringLiteral(NIMBEL_APP_BINARY), arguments);
        return again.waitForFinished(30000) && again.exitCode() == 0;
    };
    ASSERT_TRUE(launchAgain({}));
    // The chat opened, and a question typed there is answered with the stored key.
    ASSERT_NO_FATAL_FAILURE(typeQuestion(typedQuestion));
    ASSERT_TRUE(waitFor([&] { return bubbles(QStringLiteral("assistant")).contains(typedAnswer); }))
        << records().toStdString() << QJsonDocument(journal()).toJson().toStdString();

    // A fresh link handed over by a further launch pairs the running assistant again.
    http(QStringLiteral("DELETE"), QStringLiteral("/debug/requests"));
    ASSERT_TRUE(launchAgain(
        {http(QStringLiteral("POST"), QStringLiteral("/desktop-agent/connect?format=json")).value(u"link").toString()}));
    EXPECT_TRUE(waitFor([&] {
        const QJsonArray requests = journal();
        return !entry(requests, QStringLiteral("/desktop-connect/exchange")).isEmpty()
            && !entry(requests, QStringLiteral("/v1/desktop/config")).isEmpty();
    })) << records().toStdString() << QJsonDocument(journal()).toJson().toStdString();
    ASSERT_EQ(app.state(), QProcess::Running);
}

TEST_F(DesktopFaults, SecretsNeverLeaveTheDeviceAndAWindowInFrontThatHangsOrClosesHoldsNothingUp)
{
    ASSERT_NO_FATAL_FAILURE(startPlatform(answering()));
    ASSERT_NO_FATAL_FAILURE(pair());
    // The key the platform issued in the pairing is the sentinel.
    QFile keys(home.filePath(QStringLiteral("platform/keys.json")));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    const QJsonArray issued = QJsonDocument::fromJson(keys.readAll()).object().value(u"keys").toArray();
    ASSERT_EQ(issued.size(), 1);
    const QByteArray apiKey = issued.first().toString().toUtf8();
    ASSERT_GT(apiKey.size(), 20);

    // A screen question: its turn also asks the chat, with the key.
    ASSERT_NO_FATAL_FAILURE(openDialog({QStringLiteral("--planted-secrets")}));
    http(QStringLiteral("DELETE"), QStringLiteral("/debug/requests"));
    askAboutTheScreen();
    const QByteArray sent = QJsonDocument(journal()).toJson();
    ASSERT_NO_FATAL_FAILURE(expectRunningThenStop());
    const QString written = collected;

    // The last: the key's middle, as the recogniser reads it when it splits the key.
    const QList<QByteArray> secrets = {apiKey, "hunter2", "PlantedFieldKey7Qx9", "9f7Kq2PlantedLabelToken",
                                       "PlantedAddressToken4Hw", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "4eC39HqLyjWDarjtT1"};
    // Everything the application wrote into its profile: preferences, data,
    // runtime and temporary files (the platform's own state is not the
    // application's), but for the file that keeps the key where the desktop has no
    // key store that answers (BareDesktopAnswersFromThePictureAndOpensFromASecondLaunch).
    QList<std::pair<QString, QByteArray>> files;
    for (const char *folder : {"config", "data", "runtime", "tmp"}) {
        QDirIterator it(home.filePath(QString::fromLatin1(folder)), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.fileName().endsWith(u"data/Nimbel/platform-api-key") && file.open(QIODevice::ReadOnly))
                files.append({file.fileName(), file.readAll()});
        }
    }
    ASSERT_FALSE(files.isEmpty());
    for (const QByteArray &secret : secrets) {
        EXPECT_FALSE(written.toUtf8().contains(secret)) << "records hold " << secret.toStdString();
        EXPECT_FALSE(sent.contains(secret)) << "the platform received " << secret.toStdString() << "\n"
                                            << sent.toStdString();
        for (const auto &[path, content] : files)
            EXPECT_FALSE(content.contains(secret)) << path.toStdString() << " holds " << secret.toStdString();
    }
    // The screen question did go out with its text and the recognised screen.
    EXPECT_TRUE(sent.contains("prepared_screen_context")) << sent.toStdString();

    // The application in front stops: it answers no call on the accessibility
    // bus, and its window stays on screen.
    http(QStringLiteral("DELETE"), QStringLiteral("/debug/requests"));
    ASSERT_EQ(::kill(pid_t(dialog.processId()), SIGSTOP), 0);
    ASSERT_NO_FATAL_FAILURE(ask(screenQuestion));
    // The walk cannot hold the question up: it goes out with what the picture showed.
    ASSERT_TRUE(waitFor([&] { return !entry(journal(), QStringLiteral("/v1/desktop/analyze")).isEmpty(); }))
        << records().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsAndNextIsAnswered());

    // A new dialog, gone the moment the next launch's turn begins: during the
    // capture, the recognition or the walk.
    stop(app);
    ::kill(pid_t(dialog.processId()), SIGCONT);
    stop(dialog);
    http(QStringLiteral("DELETE"), QStringLiteral("/debug/requests"));
    ASSERT_NO_FATAL_FAILURE(openDialog());
    ASSERT_NO_FATAL_FAILURE(ask(screenQuestion));
    ASSERT_TRUE(waitFor([&] { return records().contains(u"route=screen"); }, 30s)) << records().toStdString();
    dialog.kill();
    expectTurnEndsAndNextIsAnswered();
}

} // namespace
