// Lossless text for Linux file names.
//
// A Linux file name is a string of bytes, not necessarily valid UTF-8. Qt's own
// conversion turns every bad byte into U+FFFD, so two different files can end up
// with the same text, and QFile on that text opens a third file whose name
// really holds U+FFFD. The program instead maps each byte that is not part of a
// valid UTF-8 sequence to the lone surrogate U+DC00 + byte, and back. The texts
// stay distinct and comparable, and every file operation goes through the
// original bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace pairsift::FileName {

// Bytes from the file system to text: valid UTF-8 is decoded, every other byte
// becomes U+DC00 + byte.
[[nodiscard]] QString fromBytes(QByteArrayView bytes);

// Text back to the file system's bytes: the exact inverse of fromBytes(). A lone
// surrogate that fromBytes() cannot produce (one typed by a person) is written as
// U+FFFD.
[[nodiscard]] QByteArray toBytes(QStringView text);

// The length in bytes of the character at `at`: a valid UTF-8 sequence, or
// one byte that is not part of one (fromBytes() makes it a character of its
// own). For matching a wildcard's "?" on names as bytes.
[[nodiscard]] qsizetype characterLength(QByteArrayView bytes, qsizetype at);

// True when the text holds a byte that is not valid UTF-8 (an escaped byte).
[[nodiscard]] bool hasEscapedBytes(QStringView text);

// The text with every escaped byte shown as U+FFFD: for labels and messages,
// never for file operations.
[[nodiscard]] QString forDisplay(QStringView text);

// Appends the UTF-8 encoding of a code point (up to U+10FFFF; a lone
// surrogate is encoded as it stands, as an escaped byte's code point is).
void appendUtf8(QByteArray &out, char32_t codePoint);

} // namespace pairsift::FileName
