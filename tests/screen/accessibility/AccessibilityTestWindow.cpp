// A window with known controls for the accessibility walk tests and benchmark.
//   (no options)          a small dialog: labels, buttons, a check box, tabs, text
//                         fields (one a password field with content) and a hidden group
//   --buttons N           N buttons "Item 1" ... "Item N" instead
//   --nesting N           a button "Shallow" at the top and a button "Deep" inside
//                         N nested panels instead
//   --slow-name-ms M      every button's accessible name takes M milliseconds to answer
//   --title T             the window title
//   --planted-secrets     the dialog plus secrets on show: a key in a text
//                         field, a token in a label and in a page address
// Prints "ready" once the window is shown.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

int slowNameMs = 0;

// A button whose accessible name answers slowly, like an application busy
// with something else.
class SlowButtonAccessible : public QAccessibleWidget
{
public:
    explicit SlowButtonAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            QThread::msleep(ulong(slowNameMs));
            return static_cast<QPushButton *>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *slowFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QPushButton") && object && object->isWidgetType())
        return new SlowButtonAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void buildDialog(QVBoxLayout *layout)
{
    layout->addWidget(new QLabel(QStringLiteral("Choose an option below")));
    layout->addWidget(new QLabel(QString())); // nothing to read: never listed

    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search files"));
    layout->addWidget(search);

    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("hunter2-typed-content"));
    password->setAccessibleName(QStringLiteral("Account passphrase"));
    layout->addWidget(password);

    auto *notes = new QLineEdit;
    notes->setText(QStringLiteral("typed-notes-content"));
    notes->setAccessibleName(QStringLiteral("Notes"));
    layout->addWidget(notes);

    layout->addWidget(new QCheckBox(QStringLiteral("Remember me")));
    // A secret shown on screen: must not leave the device as a label.
    layout->addWidget(new QLabel(QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc")));

    auto *tabs = new QTabWidget;
    tabs->addTab(new QWidget, QStringLiteral("General"));
    tabs->addTab(new QWidget, QStringLiteral("Advanced"));
    layout->addWidget(tabs);

    auto *hidden = new QGroupBox(QStringLiteral("Hidden group"));
    auto *hiddenLayout = new QVBoxLayout(hidden);
    hiddenLayout->addWidget(new QPushButton(QStringLiteral("Hidden one")));
    hiddenLayout->addWidget(new QPushButton(QStringLiteral("Hidden two")));
    layout->addWidget(hidden);
    hidden->hide();

    layout->addWidget(new QPushButton(QStringLiteral("Repeat")));
    layout->addWidget(new QPushButton(QStringLiteral("Repeat")));
    auto *proceed = new QPushButton(QStringLiteral("Continue"));
    // Says so when a click reaches it.
    QObject::connect(proceed, &QPushButton::clicked, [] {
        std::puts("clicked Continue");
        std::fflush(stdout);
    });
    layout->addWidget(proceed);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setEnabled(false);
    layout->addWidget(cancel);
    layout->addWidget(new QPushButton(QString())); // no label at all
}

// Secrets an owner may have on screen; none of them may leave the device as text.
void plantSecrets(QVBoxLayout *layout)
{
    auto *key = new QLineEdit(QStringLiteral("zelm-PlantedFieldKey7Qx9Lm2Vb8Nw4Tc6"));
    key->setAccessibleName(QStringLiteral("Deploy key"));
    layout->addWidget(key);
    layout->addWidget(new QLabel(QStringLiteral("Session token 9f7Kq2PlantedLabelToken")));
    layout->addWidget(new QLabel(QStringLiteral("https://intranet.example/reset?token=PlantedAddressToken4Hw")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto value = [&arguments](const char *name) {
        const qsizetype at = arguments.indexOf(QStringLiteral("--") + QLatin1String(name));
        return at > 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };

    slowNameMs = value("slow-name-ms").toInt();
    if (slowNameMs > 0)
        QAccessible::installFactory(slowFactory);

    QWidget window;
    const QString title = value("title");
    window.setWindowTitle(title.isEmpty() ? QStringLiteral("Nimbel test window") : title);
    auto *layout = new QVBoxLayout(&window);
    const int buttons = value("buttons").toInt();
    const int nesting = value("nesting").toInt();
    if (nesting > 0) {
        layout->addWidget(new QPushButton(QStringLiteral("Shallow")));
        QBoxLayout *inner = layout;
        for (int level = 0; level < nesting; ++level) {
            auto *panel = new QFrame;
            inner->addWidget(panel);
            inner = new QVBoxLayout(panel);
        }
        inner->addWidget(new QPushButton(QStringLiteral("Deep")));
    } else if (buttons > 0) {
        auto *grid = new QGridLayout;
        for (int i = 0; i < buttons; ++i) {
            const QString text = QStringLiteral("Item %1").arg(i + 1);
            grid->addWidget(new QPushButton(text), i / 10, i % 10);
        }
        layout->addLayout(grid);
    } else {
        buildDialog(layout);
        if (arguments.contains(QStringLiteral("--planted-secrets")))
            plantSecrets(layout);
    }
    window.show();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
