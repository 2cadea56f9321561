// The feedback window: see feedbackform.h.
#include "onlinewindows/feedbackwindow.h"

#include "i18n/language.h"
#include "online/emailcheck.h"
#include "online/replylines.h"
#include "platform/pixelfont.h"
#include "platform/platform.h"
#include "platform/programicons.h"
#include "platform/windowplacement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pairsift {

namespace {

const QString LikeText = QStringLiteral("I like it!");
const QString DislikeText = QStringLiteral("I dislike it!");

// The English answer, with the caption the person saw when it reads otherwise.
QString choiceText(const QString &english, const QString &caption)
{
    return caption == english ? english : english + QStringLiteral(" (") + caption + u')';
}

} // namespace

ChoicePanel::ChoicePanel(const QString &text, const QString &picture, QWidget *parent)
    : QFrame(parent)
    , m_image(new QLabel(this))
    , m_caption(new QLabel(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFont(pixelFont(font(), 16));

    QIcon icon;
    icon.addFile(QStringLiteral(":/online/%1-32.png").arg(picture), QSize(32, 32));
    icon.addFile(QStringLiteral(":/online/%1-64.png").arg(picture), QSize(64, 64));
    m_image->setFixedSize(32, 32);
    m_image->setPixmap(icon.pixmap(32, 32));
    m_image->setScaledContents(true);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setText(text);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_image);
    row->addWidget(m_caption, 1);
    setSelected(false);
}

QString ChoicePanel::text() const
{
    return m_caption->text();
}

void ChoicePanel::setText(const QString &text)
{
    m_caption->setText(text);
}

void ChoicePanel::setSelected(bool selected)
{
    m_selected = selected;
    const QPalette system = QGuiApplication::palette();
    QPalette colours = palette();
    colours.setColor(QPalette::Window,
                     system.color(selected ? QPalette::Highlight : QPalette::Button));
    colours.setColor(QPalette::WindowText,
                     system.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    setPalette(colours);
    setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

void ChoicePanel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ChoicePanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton &&
        rect().contains(mapFromGlobal(event->globalPosition().toPoint())))
        Q_EMIT clicked();
}

TFeedbackForm::TFeedbackForm(Platform &platform, const AppIdentity &identity,
                             const DeploymentSettings &deployment, QWidget *parent,
                             const HttpPostForm &poster)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_platform(platform)
    , m_identity(identity)
    , m_deployment(deployment)
    , m_poster(poster)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the main window only: the update notification, a window of its
    // own, stays usable.
    setWindowModality(Qt::WindowModal);
    buildLayout();
    FormCreate();
    setFixedSize(525, 326);
    PlaceWindowOnScreen(*this, parent);
}

TFeedbackForm::~TFeedbackForm()
{
    abandonSending();
}

void TFeedbackForm::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel3 = new QWidget(this);
    Panel3->setFixedHeight(46);
    Panel4 = new ChoicePanel(LikeText, QStringLiteral("like"), Panel3);
    Image1 = Panel4->image();
    Panel5 = new ChoicePanel(DislikeText, QStringLiteral("dislike"), Panel3);
    Panel5->setFixedWidth(256);
    Image2 = Panel5->image();
    auto *choices = new QHBoxLayout(Panel3);
    choices->setContentsMargins(3, 3, 3, 3);
    choices->setSpacing(6);
    choices->addWidget(Panel4, 1);
    choices->addWidget(Panel5);
    column->addWidget(Panel3);

    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(3, 3, 3, 3);
    middle->setSpacing(6);
    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(pixelFont(font(), 16));
    Label2 = new QLabel(this);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setFont(pixelFont(font(), 13, true));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setFont(pixelFont(font(), 13));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    middle->addWidget(Label1);
    middle->addWidget(Label2);
    middle->addWidget(Memo1, 1);
    column->addLayout(middle, 1);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(30);
    Label3 = new QLabel(Panel1);
    Label3->setTextFormat(Qt::PlainText);
    // 107 pixels wide, or as wide as its text needs: the caption in the fonts
    // here, and in translation, can be wider than that.
    Label3->setMinimumWidth(107);
    Label3->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setFont(pixelFont(font(), 13));
    Edit1 = new QLineEdit(Panel1);
    Edit1->setFont(pixelFont(font(), 13));
    Edit1->setMaxLength(EmailMaxLength);
    auto *emailRow = new QHBoxLayout(Panel1);
    emailRow->setContentsMargins(3, 3, 3, 3);
    emailRow->setSpacing(3);
    emailRow->addWidget(Label3);
    emailRow->addWidget(Edit1, 1);
    column->addWidget(Panel1);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(40);
    BitBtn1 = new QPushButton(programIcon(QStringLiteral("feedback")), QString(), Panel2);
    BitBtn1->setFixedSize(180, 34);
    BitBtn1->setFont(pixelFont(font(), 13, true));
    BitBtn1->setDefault(true);
    auto *buttonRow = new QHBoxLayout(Panel2);
    buttonRow->setContentsMargins(3, 3, 3, 3);
    buttonRow->addStretch();
    buttonRow->addWidget(BitBtn1);
    column->addWidget(Panel2);

    connect(Panel4, &ChoicePanel::clicked, this, &TFeedbackForm::Image1Click);
    connect(Panel5, &ChoicePanel::clicked, this, &TFeedbackForm::Image2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFeedbackForm::BitBtn1Click);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFeedbackForm::limitMemoLength);
}

void TFeedbackForm::FormCreate()
{
    setWindowTitle(m_identity.productName + u' ' + TranslateText(QStringLiteral("feedback")));
    Label1->setText(TranslateText(QStringLiteral("We would really appreciate your feedback.")));
    Label2->setText(TranslateText(QStringLiteral("What did you like or dislike?")));
    Label3->setText(TranslateText(QStringLiteral("Include my e-mail:")));
    BitBtn1->setText(TranslateText(QStringLiteral("Send")));
    Panel4->setText(TranslateText(LikeText));
    Panel5->setText(TranslateText(DislikeText));
}

void TFeedbackForm::limitMemoLength()
{
    const QString text = Memo1->toPlainText();
    qsizetype excess = text.size() - MemoMaxLength;
    if (excess <= 0)
        return;
    // Drop what was just typed or pasted beyond the limit: the characters
    // before the cursor, never half of a surrogate pair.
    QTextCursor cursor = Memo1->textCursor();
    qsizetype end = cursor.position();
    if (end < excess)
        end = text.size();
    qsizetype begin = end - excess;
    if (begin > 0 && text[begin].isLowSurrogate() && text[begin - 1].isHighSurrogate())
        --begin;
    const QSignalBlocker blocker(Memo1);
    cursor.setPosition(int(begin));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    Memo1->setTextCursor(cursor);
}

void TFeedbackForm::Image1Click()
{
    if (!Panel4->isSelected())
        Panel4->setSelected(true);
    if (Panel5->isSelected())
        Panel5->setSelected(false);
}

void TFeedbackForm::Image2Click()
{
    if (!Panel5->isSelected())
        Panel5->setSelected(true);
    if (Panel4->isSelected())
        Panel4->setSelected(false);
}

QString TFeedbackForm::FeedbackMessage(bool likeSelected, const QString &likeCaption,
                                       bool dislikeSelected, const QString &dislikeCaption,
                                       const QString &memoText)
{
    QString choice;
    if (likeSelected)
        choice = choiceText(LikeText, likeCaption) + u'\r';
    if (dislikeSelected)
        choice = choiceText(DislikeText, dislikeCaption) + u'\r';
    QString memo = memoText;
    memo.replace(u'\n', QStringLiteral("\r\n"));
    return choice + TrimControl(memo);
}

bool TFeedbackForm::IsFeedbackReceived(const QString &reply)
{
    QString joined;
    const QStringList lines = ReplyLines(reply);
    for (const QString &line : lines)
        joined += line + QStringLiteral("\r\n");
    return TrimControl(joined) == QLatin1String("OK");
}

void TFeedbackForm::BitBtn1Click()
{
    if (m_post)
        return;
    const QString message =
        FeedbackMessage(Panel4->isSelected(), Panel4->text(), Panel5->isSelected(), Panel5->text(),
                        Memo1->toPlainText());
    if (message.isEmpty()) {
        m_platform.beep();
        return;
    }
    const QString email = TrimControl(Edit1->text());
    if (!email.isEmpty() && !IsValidEmail(email)) {
        m_platform.showMessage(this, TranslateText(QStringLiteral("Failure")),
                               TranslateText(QStringLiteral("Invalid e-mail address!")),
                               MessageIcon::Error);
        return;
    }

    QStringList fields = {
        QStringLiteral("cmd=feedback"),
        QStringLiteral("appname=") + m_identity.applicationName,
        QStringLiteral("version=") + m_identity.versionText,
        QStringLiteral("feedback=") + message,
    };
    if (!email.isEmpty())
        fields.append(QStringLiteral("email=") + email);

    // Sent in the background: the window stays painted and can be closed,
    // only Send waits for the answer.
    m_post = m_poster.start(FeedbackAddress(m_deployment.serverAddress), fields, this);
    connect(m_post, &FormPost::finished, this, &TFeedbackForm::sendFinished);
    BitBtn1->setEnabled(false);
    m_platform.setBusyCursor(true);
}

void TFeedbackForm::sendFinished()
{
    FormPost *post = std::exchange(m_post, nullptr);
    post->deleteLater();
    m_platform.setBusyCursor(false);
    BitBtn1->setEnabled(true);

    if (post->succeeded() && IsFeedbackReceived(post->replyText())) {
        m_platform.showMessage(this, TranslateText(QStringLiteral("Success")),
                               TranslateText(QStringLiteral("Your feedback is received.")) +
                                   QStringLiteral("\r\r") +
                                   TranslateText(QStringLiteral("Thank you!")),
                               MessageIcon::Information);
        close();
        return;
    }
    m_platform.showMessage(this, TranslateText(QStringLiteral("Failure")),
                           TranslateText(QStringLiteral(
                               "Something went wrong. Your feedback could not be delivered.")) +
                               QStringLiteral("\r\r") +
                               TranslateText(QStringLiteral("Please try again later.")),
                           MessageIcon::Error);
}

void TFeedbackForm::abandonSending()
{
    if (!m_post)
        return;
    delete std::exchange(m_post, nullptr);
    m_platform.setBusyCursor(false);
    if (BitBtn1)
        BitBtn1->setEnabled(true);
}

void TFeedbackForm::done(int result)
{
    abandonSending();
    QDialog::done(result);
}

} // namespace pairsift
