// The feedback window: the person says whether they like the program, writes
// a message and may leave an e-mail address; Send posts it to the maker's
// server and reports how it went. The window stays responsive while sending.
#pragma once

#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "online/httppostform.h"

#include <QDialog>
#include <QFrame>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pairsift {

class FormPost;
class Platform;

// One of the two choices at the top: a raised panel with a picture and a
// caption, highlighted and lowered while selected. Tab reaches it like a
// button; Space or Enter then chooses it.
class ChoicePanel final : public QFrame
{
    Q_OBJECT
public:
    ChoicePanel(const QString &text, const QString &picture, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChoicePanel)

    [[nodiscard]] QString text() const;
    void setText(const QString &text);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] QLabel *image() const { return m_image; }

Q_SIGNALS:
    // A left click on the panel or its picture.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_image;
    QLabel *m_caption;
    bool m_selected = false;
};

class FeedbackWindow final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MessageMaxLength = 10000;
    static constexpr int EmailMaxLength = 100;

    // Released when it closes. The poster's TLS settings decide which server
    // certificates are trusted (the system's by default).
    FeedbackWindow(Platform &platform, const AppIdentity &identity,
                   const DeploymentSettings &deployment, QWidget *parent = nullptr,
                   const HttpPostForm &poster = HttpPostForm::feedbackPoster());
    ~FeedbackWindow() override;
    Q_DISABLE_COPY_MOVE(FeedbackWindow)

    // The message sent: the chosen answer's English text (with the caption in
    // brackets when the caption reads otherwise) and a CR, then the memo's
    // lines joined by CR LF, trimmed of spaces and control characters.
    [[nodiscard]] static QString feedbackMessage(bool likeSelected, const QString &likeCaption,
                                                 bool dislikeSelected,
                                                 const QString &dislikeCaption,
                                                 const QString &memoText);
    // Whether the server took the feedback: its reply, line by line, reads
    // exactly "OK" once trimmed.
    [[nodiscard]] static bool isFeedbackReceived(const QString &reply);

    [[nodiscard]] const HttpPostForm &poster() const { return m_poster; }
    [[nodiscard]] bool isSending() const { return m_post != nullptr; }

    void toggleLike();
    void toggleDislike();
    void send();

    QWidget *choicePanels = nullptr;
    ChoicePanel *likePanel = nullptr;
    QLabel *likeImage = nullptr;
    ChoicePanel *dislikePanel = nullptr;
    QLabel *dislikeImage = nullptr;
    QLabel *headingLabel = nullptr;
    QLabel *questionLabel = nullptr;
    QPlainTextEdit *messageEdit = nullptr;
    QWidget *emailPanel = nullptr;
    QLabel *emailLabel = nullptr;
    QLineEdit *emailEdit = nullptr;
    QWidget *sendPanel = nullptr;
    QPushButton *sendButton = nullptr;

    // Closing abandons a send under way.
    void done(int result) override;

private:
    void buildLayout();
    void fillTexts();
    void limitMemoLength();
    void sendFinished();
    void abandonSending();

    Platform &m_platform;
    AppIdentity m_identity;
    DeploymentSettings m_deployment;
    HttpPostForm m_poster;
    FormPost *m_post = nullptr;
};

} // namespace pairsift
