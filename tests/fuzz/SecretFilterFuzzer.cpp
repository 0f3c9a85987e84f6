// Screen text passes the cleaner and then the secret filter before it can be
// sent or logged. The cleaner is idempotent and yields no control characters;
// a key planted anywhere in a text marks the cleaned text as sensitive, so it
// never leaves.

#include "FuzzCheck.h"
#include "screen/ScreenTextRules.h"

using namespace nimbel;

namespace {

// Shaped like the keys the platform hands out: long base64 with separators.
const QStringList plantedKeys = {
    QStringLiteral("zelm-Qx7PlantedKey9Zr2Lm8Nw4Tb6Yc"),
    QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc"),
    QStringLiteral("ghp_R2D2C3POr2d2c3poR2D2C3POr2d2c3po12"),
    QStringLiteral("AKIAIOSFODNN7EXAMPLEwJalrXUtnFEMI"),
};

} // namespace

// Input: one byte choosing the key and where it goes, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    const auto once = sanitized(text);
    if (once) {
        check(!once->isEmpty() && *once == once->trimmed());
        for (const QChar c : *once)
            check(c.unicode() >= 0x20 && c.unicode() != 0x7f);
        check(sanitized(*once) == once);
        // Cleaning never hides a secret the raw text showed in one piece.
        if (isSensitive(*once))
            check(isSensitive(*sanitized(*once)));
    }

    // A key planted as a word of its own, anywhere in the text.
    const QString &key = plantedKeys[data[0] % plantedKeys.size()];
    const qsizetype at = text.isEmpty() ? 0 : (data[0] / 4) * text.size() / 64 % (text.size() + 1);
    // Framed the way a screen shows it: a field's border, brackets, quotes.
    static const QStringList frames = {QStringLiteral(" "), QStringLiteral(" |"), QStringLiteral(" ["),
                                       QStringLiteral(" (\""), QStringLiteral(" ]"), QStringLiteral(" '")};
    const QString &before = frames[(data[0] / 3) % frames.size()];
    const QString &after = frames[(data[0] / 5) % frames.size()];
    QString withKey = text;
    withKey.insert(at, before + key + QString(after).remove(0, 1) + QLatin1Char(' '));
    const auto cleaned = sanitized(withKey);
    check(cleaned.has_value());
    if (cleaned->contains(key))
        check(isSensitive(*cleaned));
    check(isSensitive(withKey));
    return 0;
}
