// The settings store's scrambling: see scrambletext.h.
#include "online/scrambletext.h"

namespace pairsift {

namespace {

// The three constants both directions share. Changing any of them makes every
// stored link unreadable (it then reads as empty or as noise).
constexpr quint16 ScrambleSeed = 0x6A3D;
constexpr quint16 ScrambleMultiplier = 0x3D09;
constexpr quint16 ScrambleAddend = 0x1B57;

// The state always advances with the scrambled byte, in both directions.
constexpr quint16 nextState(quint16 state, quint8 scrambled)
{
    return quint16((quint32(state) + scrambled) * ScrambleMultiplier + ScrambleAddend);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString ScrambleText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray scrambled;
    scrambled.reserve(bytes.size());
    quint16 state = ScrambleSeed;
    for (char c : bytes) {
        const auto out = quint8(quint8(c) ^ quint8(state >> 8));
        scrambled.append(char(out));
        state = nextState(state, out);
    }
    return QString::fromLatin1(scrambled.toHex().toUpper());
}

QString UnscrambleText(const QString &text)
{
    QByteArray plain;
    plain.reserve(text.size() / 2);
    quint16 state = ScrambleSeed;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        const auto in = quint8(high * 16 + low);
        plain.append(char(quint8(in ^ quint8(state >> 8))));
        state = nextState(state, in);
    }
    return QString::fromUtf8(plain);
}

} // namespace pairsift
