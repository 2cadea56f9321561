// The feedback window: see feedbackwindow.h.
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pairsift {

namespace {

// Lets a person pick one of two answers, write a message and post both without blocking the
// window. A ChoicePanel only draws its state and reports clicks, while the window's toggles keep
// at most one panel selected. send builds the message, checks the address and starts a FormPost,
// whose finished signal leads to sendFinished. m_post marks a send under way: send sets it, and
// sendFinished or abandonSending clears it, restoring the cursor and the button as well.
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
    // Makes the panel paint its palette's Window colour, which setSelected changes; without it the
    // highlight might not show.
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // A plain frame takes no focus by default. The key handling and the focus frame below both
    // depend on this.
    setFocusPolicy(Qt::StrongFocus);
    setFont(pixelFont(font(), 16));

    QIcon icon;
    // With both sizes in the icon, a high-density screen can use the 64-pixel picture while the
    // label stays 32 by 32 logical pixels.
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
    // Gives the panel its unselected colours and raised frame through the same path that later
    // changes take.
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
    // The colours come from the application's palette, not the panel's own, because an earlier
    // selection has already overwritten those and they could not be restored from there. The
    // caption inherits WindowText from the panel.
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
    // The base class would pass the press on to the parent; it is taken here, and the click itself
    // is reported on release.
    event->accept();
}

void ChoicePanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the panel before letting go cancels the click, as with a button. The global
    // position is mapped back so that the test is made in the panel's own coordinates.
    if (event->button() == Qt::LeftButton &&
        rect().contains(mapFromGlobal(event->globalPosition().toPoint())))
        Q_EMIT clicked();
}

void ChoicePanel::keyPressEvent(QKeyEvent *event)
{
    // Enter chooses the panel, as Space does, rather than sending: the
    // message is not written yet.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The keypad's Enter arrives with KeypadModifier, which is therefore masked out. Combinations
    // such as Ctrl+Enter are left to the base class.
    if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                  event->key() == Qt::Key_Enter)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    // Keys not used here travel on to the dialog, which is how Escape still closes the window.
    QFrame::keyPressEvent(event);
}

void ChoicePanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // The style's focus frame, inside the bevel, as a button shows it.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect().adjusted(1, 1, -1, -1);
    option.backgroundColor = palette().color(QPalette::Window);
    // On the highlight colour of a chosen panel the style's frame, drawn in
    // that colour, would vanish: it takes the caption's colour instead.
    if (m_selected)
        option.palette.setColor(QPalette::Highlight, palette().color(QPalette::WindowText));
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

FeedbackWindow::FeedbackWindow(Platform &platform, const AppIdentity &identity,
                               const DeploymentSettings &deployment, QWidget *parent,
                               const HttpPostForm &poster)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_platform(platform)
    , m_identity(identity)
    , m_deployment(deployment)
    , m_poster(poster)
{
    // The window deletes itself on closing, so it must be created with new, and a pointer to it is
    // not valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the main window only: the update notification, a window of its
    // own, stays usable.
    setWindowModality(Qt::WindowModal);
    // The widgets must exist before fillTexts writes into them and before the focus is set.
    buildLayout();
    fillTexts();
    // The choices come first on Tab, but the window opens ready for the
    // message.
    messageEdit->setFocus(Qt::OtherFocusReason);
    setFixedSize(525, 326);
    PlaceWindowOnScreen(*this, parent);
}

FeedbackWindow::~FeedbackWindow()
{
    // Covers a window destroyed without going through done: the busy cursor would otherwise stay
    // on after the window is gone.
    abandonSending();
}

void FeedbackWindow::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    choicePanels = new QWidget(this);
    choicePanels->setFixedHeight(46);
    // Both panels start with the English text; fillTexts then puts the translated caption in its
    // place.
    likePanel = new ChoicePanel(LikeText, QStringLiteral("like"), choicePanels);
    likeImage = likePanel->image();
    dislikePanel = new ChoicePanel(DislikeText, QStringLiteral("dislike"), choicePanels);
    // Of the 525 pixels, 6 go to the margins, 6 to the gap and 256 to this panel, which leaves 257
    // for the other one.
    dislikePanel->setFixedWidth(256);
    dislikeImage = dislikePanel->image();
    auto *choices = new QHBoxLayout(choicePanels);
    choices->setContentsMargins(3, 3, 3, 3);
    choices->setSpacing(6);
    choices->addWidget(likePanel, 1);
    choices->addWidget(dislikePanel);
    column->addWidget(choicePanels);

    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(3, 3, 3, 3);
    middle->setSpacing(6);
    headingLabel = new QLabel(this);
    headingLabel->setTextFormat(Qt::PlainText);
    headingLabel->setFont(pixelFont(font(), 16));
    questionLabel = new QLabel(this);
    questionLabel->setTextFormat(Qt::PlainText);
    questionLabel->setFont(pixelFont(font(), 13, true));
    messageEdit = new QPlainTextEdit(this);
    messageEdit->setFont(pixelFont(font(), 13));
    messageEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field instead of inserting a tab character into the message.
    messageEdit->setTabChangesFocus(true);
    middle->addWidget(headingLabel);
    middle->addWidget(questionLabel);
    // The three fixed rows take 46, 30 and 40 of the 326 pixels, leaving 210. Margins and gaps use
    // 18 more, and the field gets what the two labels leave of the remaining 192.
    middle->addWidget(messageEdit, 1);
    column->addLayout(middle, 1);

    emailPanel = new QWidget(this);
    emailPanel->setFixedHeight(30);
    emailLabel = new QLabel(emailPanel);
    emailLabel->setTextFormat(Qt::PlainText);
    // 107 pixels wide, or as wide as its text needs: the caption in the fonts
    // here, and in translation, can be wider than that.
    emailLabel->setMinimumWidth(107);
    emailLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    emailLabel->setAlignment(Qt::AlignCenter);
    emailLabel->setFont(pixelFont(font(), 13));
    emailEdit = new QLineEdit(emailPanel);
    emailEdit->setFont(pixelFont(font(), 13));
    emailEdit->setMaxLength(EmailMaxLength);
    auto *emailRow = new QHBoxLayout(emailPanel);
    emailRow->setContentsMargins(3, 3, 3, 3);
    emailRow->setSpacing(3);
    emailRow->addWidget(emailLabel);
    emailRow->addWidget(emailEdit, 1);
    column->addWidget(emailPanel);

    sendPanel = new QWidget(this);
    sendPanel->setFixedHeight(40);
    sendButton = new QPushButton(programIcon(QStringLiteral("feedback")), QString(), sendPanel);
    sendButton->setFixedSize(180, 34);
    sendButton->setFont(pixelFont(font(), 13, true));
    // Enter in the e-mail field sends. In the message field it starts a new line, and a focused
    // ChoicePanel takes it for itself.
    sendButton->setDefault(true);
    auto *buttonRow = new QHBoxLayout(sendPanel);
    buttonRow->setContentsMargins(3, 3, 3, 3);
    buttonRow->addStretch();
    buttonRow->addWidget(sendButton);
    column->addWidget(sendPanel);

    connect(likePanel, &ChoicePanel::clicked, this, &FeedbackWindow::toggleLike);
    connect(dislikePanel, &ChoicePanel::clicked, this, &FeedbackWindow::toggleDislike);
    connect(sendButton, &QPushButton::clicked, this, &FeedbackWindow::send);
    connect(messageEdit, &QPlainTextEdit::textChanged, this, &FeedbackWindow::limitMemoLength);
}

void FeedbackWindow::fillTexts()
{
    setWindowTitle(m_identity.productName + u' ' + TranslateText(QStringLiteral("feedback")));
    headingLabel->setText(
        TranslateText(QStringLiteral("We would really appreciate your feedback.")));
    questionLabel->setText(TranslateText(QStringLiteral("What did you like or dislike?")));
    emailLabel->setText(TranslateText(QStringLiteral("Include my e-mail:")));
    sendButton->setText(TranslateText(QStringLiteral("Send")));
    // feedbackMessage later compares these captions with the English texts to decide whether to
    // add them in brackets.
    likePanel->setText(TranslateText(LikeText));
    dislikePanel->setText(TranslateText(DislikeText));
}

void FeedbackWindow::limitMemoLength()
{
    const QString text = messageEdit->toPlainText();
    // Five characters pasted into a full field give an excess of 5. With the cursor at 200 after
    // the paste, positions 195 to 200 are removed and the older text on both sides stays.
    qsizetype excess = text.size() - MessageMaxLength;
    if (excess <= 0)
        return;
    // Drop what was just typed or pasted beyond the limit: the characters
    // before the cursor, never half of a surrogate pair.
    QTextCursor cursor = messageEdit->textCursor();
    qsizetype end = cursor.position();
    // With fewer characters before the cursor than must go, for example the cursor at 2 and an
    // excess of 5, the cut is made at the end of the text instead.
    if (end < excess)
        end = text.size();
    qsizetype begin = end - excess;
    // The cut would fall inside a pair, so the first half goes too. The text then ends up one
    // short of the limit, at 9999, rather than with a lone surrogate.
    if (begin > 0 && text[begin].isLowSurrogate() && text[begin - 1].isHighSurrogate())
        --begin;
    // The removal changes the text again; without the blocker, textChanged would call this method
    // from within itself.
    const QSignalBlocker blocker(messageEdit);
    cursor.setPosition(int(begin));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // textCursor returned a copy, so the field's own cursor has to be set to it explicitly.
    messageEdit->setTextCursor(cursor);
}

// Despite the name, a second click on the chosen panel leaves it chosen. Neither is selected at
// first, but once one has been picked, one stays picked.
void FeedbackWindow::toggleLike()
{
    if (!likePanel->isSelected())
        likePanel->setSelected(true);
    if (dislikePanel->isSelected())
        dislikePanel->setSelected(false);
}

void FeedbackWindow::toggleDislike()
{
    if (!dislikePanel->isSelected())
        dislikePanel->setSelected(true);
    if (likePanel->isSelected())
        likePanel->setSelected(false);
}

QString FeedbackWindow::feedbackMessage(bool likeSelected, const QString &likeCaption,
                                        bool dislikeSelected, const QString &dislikeCaption,
                                        const QString &memoText)
{
    QString choice;
    if (likeSelected)
        choice = choiceText(LikeText, likeCaption) + u'\r';
    // Assigns rather than appends, so the dislike answer would win if both were passed as
    // selected. The toggles keep that from happening in the window.
    if (dislikeSelected)
        choice = choiceText(DislikeText, dislikeCaption) + u'\r';
    QString memo = memoText;
    // The text field separates lines with a lone LF, so "a", LF, "b" becomes "a", CR LF, "b".
    memo.replace(u'\n', QStringLiteral("\r\n"));
    // Only the memo is trimmed, so the CR after the answer survives even when the memo is blank.
    // Without an answer, a blank memo makes the whole result empty, which send takes as nothing to
    // send.
    return choice + TrimControl(memo);
}

bool FeedbackWindow::isFeedbackReceived(const QString &reply)
{
    QString joined;
    const QStringList lines = ReplyLines(reply);
    // Rejoining keeps further lines in the comparison: "OK" with or without a final line break
    // passes, while "OK" followed by another line of text, "ok" or an empty reply does not.
    for (const QString &line : lines)
        joined += line + QStringLiteral("\r\n");
    return TrimControl(joined) == QLatin1String("OK");
}

void FeedbackWindow::send()
{
    // send is public and can be called while its button is disabled. A second post would overwrite
    // the pointer to the first.
    if (m_post)
        return;
    const QString message =
        feedbackMessage(likePanel->isSelected(), likePanel->text(), dislikePanel->isSelected(),
                        dislikePanel->text(), messageEdit->toPlainText());
    if (message.isEmpty()) {
        // The empty message field says why nothing was sent; blanks alone
        // would hide that text, and are nothing to keep.
        if (!messageEdit->toPlainText().isEmpty())
            messageEdit->clear();
        messageEdit->setPlaceholderText(TranslateText(QStringLiteral(
            "Nothing to send: write a message here, or choose one of the answers above.")));
        // The field repaints only around its cursor otherwise.
        messageEdit->viewport()->update();
        messageEdit->setFocus(Qt::OtherFocusReason);
        m_platform.beep();
        return;
    }
    // The trimmed text is both the one checked and the one sent; blanks alone count as no address,
    // which is allowed.
    const QString email = TrimControl(emailEdit->text());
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
    // Without an address the field is left out altogether, not sent empty.
    if (!email.isEmpty())
        fields.append(QStringLiteral("email=") + email);

    // Sent in the background: the window stays painted and can be closed,
    // only Send waits for the answer.
    m_post = m_poster.start(FeedbackAddress(m_deployment.serverAddress), fields, this);
    connect(m_post, &FormPost::finished, this, &FeedbackWindow::sendFinished);
    // The disabled button and the busy cursor belong together with m_post; each way a send can end
    // must undo both.
    sendButton->setEnabled(false);
    m_platform.setBusyCursor(true);
}

void FeedbackWindow::sendFinished()
{
    // Cleared before the message boxes below, so the window no longer counts as sending while they
    // are open and closing it does not try to abandon a finished post.
    FormPost *post = std::exchange(m_post, nullptr);
    // Not deleted at once, because this method runs inside the post's own signal and the post's
    // answer is still read below.
    post->deleteLater();
    m_platform.setBusyCursor(false);
    sendButton->setEnabled(true);

    // A completed transfer is not enough; the server must also have confirmed with its "OK".
    if (post->succeeded() && isFeedbackReceived(post->replyText())) {
        m_platform.showMessage(this, TranslateText(QStringLiteral("Success")),
                               TranslateText(QStringLiteral("Your feedback is received.")) +
                                   QStringLiteral("\r\r") +
                                   TranslateText(QStringLiteral("Thank you!")),
                               MessageIcon::Information);
        // Closing also schedules the window's deletion, so nothing may follow that relies on the
        // window staying open.
        close();
        return;
    }
    // On failure the window stays open with its texts unchanged, so the same message can be sent
    // again.
    m_platform.showMessage(this, TranslateText(QStringLiteral("Failure")),
                           TranslateText(QStringLiteral(
                               "Something went wrong. Your feedback could not be delivered.")) +
                               QStringLiteral("\r\r") +
                               TranslateText(QStringLiteral("Please try again later.")),
                           MessageIcon::Error);
}

void FeedbackWindow::abandonSending()
{
    if (!m_post)
        return;
    // m_post is null before the post's destructor runs. Once the post is gone, its signal can no
    // longer reach sendFinished, so an abandoned send reports nothing.
    delete std::exchange(m_post, nullptr);
    m_platform.setBusyCursor(false);
    if (sendButton)
        sendButton->setEnabled(true);
}

void FeedbackWindow::done(int result)
{
    // Escape and the title bar's close button arrive here too, through QDialog's reject. The send
    // is ended first, so the cursor is back to normal before the window disappears.
    abandonSending();
    QDialog::done(result);
}

} // namespace pairsift
