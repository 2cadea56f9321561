// The desktop interface on a real Linux desktop, with Qt, GIO and D-Bus.
#pragma once

#include "platform/platform.h"

namespace pairsift {

class QtPlatform final : public Platform
{
public:
    QtPlatform() = default;

    QStringList chooseFolders(QWidget *parent, const QString &startFolder) override;
    QString chooseCsvFile(QWidget *parent, const QString &lastFileName) override;
    void showMessage(QWidget *parent, const QString &caption, const QString &text,
                     MessageIcon icon) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text,
                  const QString &yesText, const QString &noText) override;
    void openFile(const QByteArray &path) override;
    void revealFile(const QByteArray &path) override;
    void openUrl(const QUrl &url) override;
    TrashOutcome moveToTrash(const QByteArray &path) override;
    void beep() override;
    void setBusyCursor(bool busy) override;

private:
    bool m_busy = false;
};

// Message texts join their parts with carriage returns alone; a label shows
// those as line breaks only once they are line feeds.
[[nodiscard]] QString messageTextForDisplay(const QString &text);

} // namespace pairsift
