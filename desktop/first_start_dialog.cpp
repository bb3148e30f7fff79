/*
 * Asks for the service address and closes as accepted only once it has been written. Saving and
 * checking both pass the typed text through rules_.normal first, and a refusal is shown in the
 * status label while the dialog stays open. The check runs asynchronously, with pending_ naming
 * the one request in flight, and its outcome changes nothing but the status text. After acceptance
 * savedUrl() holds the address.
 */
#include "desktop/first_start_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/look.h"

namespace kzc::desktop {
namespace {

constexpr int kCheckTimeoutMs = 5000;

}  // namespace

FirstStartDialog::FirstStartDialog(std::string userConfigFile, AddressRules rules, QWidget* parent)
    : QDialog(parent),
      userConfigFile_(std::move(userConfigFile)),
      rules_(std::move(rules)),
      network_(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("FirstStartDialog"));
    setWindowTitle(QStringLiteral("脑功能检测系统 · 首次启动"));
    setFont(look::font(18));
    setMinimumWidth(640);
    auto* layout = new QVBoxLayout(this);
    // Uses the member, since the parameter of nearly the same name has already been moved from.
    auto* intro = new QLabel(QStringLiteral("请输入分析服务的地址，例如 https://analysis.example.org/kzc/。\n"
                                            "地址保存在 %1，以后启动不再询问。")
                                 .arg(QString::fromStdString(userConfigFile_)),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("ServiceUrlField"));
    address_->setPlaceholderText(QStringLiteral("https://"));
    layout->addWidget(address_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FirstStartStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    checkButton_ = new QPushButton(QStringLiteral("检查连接"), this);
    checkButton_->setObjectName(QStringLiteral("CheckServiceButton"));
    // Push buttons in a QDialog are auto-default, so a focused one would take Enter for itself.
    // With that off here and on the quit button, Enter stays with saving.
    checkButton_->setAutoDefault(false);
    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("SaveServiceButton"));
    saveButton->setDefault(true);  // Enter saves
    auto* quitButton = new QPushButton(QStringLiteral("退出"), this);
    quitButton->setObjectName(QStringLiteral("QuitFirstStartButton"));
    quitButton->setAutoDefault(false);
    buttons->addWidget(checkButton_);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(checkButton_, &QPushButton::clicked, this, [this] { check(); });
}

FirstStartDialog::~FirstStartDialog() {
    // abort() makes the reply emit finished at once, while the dialog's members still exist; the
    // handler then clears pending_ and returns before it reaches the status label.
    if (pending_) pending_->abort();
}

QString FirstStartDialog::statusText() const {
    return status_->text();
}

void FirstStartDialog::save() {
    const std::string typed = address_->text().trimmed().toStdString();
    auto url = rules_.normal(typed);
    if (!url) {
        status_->setText(QStringLiteral("地址无效：%1").arg(QString::fromStdString(url.error())));
        return;
    }
    if (Status st = rules_.save(*url); !st) {
        status_->setText(QStringLiteral("无法保存：%1").arg(QString::fromStdString(st.error())));
        return;
    }
    // Set only after the write succeeded, so savedUrl() stays empty if the operator gives up after
    // a failed save.
    saved_ = *url;
    accept();
}

void FirstStartDialog::check() {
    auto url = rules_.normal(address_->text().trimmed().toStdString());
    if (!url) {
        status_->setText(QStringLiteral("地址无效：%1").arg(QString::fromStdString(url.error())));
        return;
    }
    // The old reply's handler runs inside abort(), before pending_ and the status text are set for
    // the new request.
    if (pending_) pending_->abort();
    // The normal form ends in "/", so "health" can be appended as it is: a path of /kzc/ gives
    // /kzc/health.
    QNetworkRequest request(QUrl(QString::fromStdString(*url + "health")));
    request.setTransferTimeout(kCheckTimeoutMs);
    status_->setText(QStringLiteral("正在检查……"));
    QNetworkReply* reply = network_->get(request);
    pending_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (pending_ == reply) pending_ = nullptr;
        // The reply is still emitting its signal here, so it is deleted later from the event loop,
        // not on the spot.
        reply->deleteLater();
        // A check that was replaced or cut off by the destructor ends here, without writing over
        // the newer status text.
        if (reply->error() == QNetworkReply::OperationCanceledError) return;
        // Any HTTP answer means something listens there; only no answer at all is worth a word.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        status_->setText(answered
                             ? QStringLiteral("服务有应答。")
                             : QStringLiteral("服务未应答（%1）。仍可保存：真实的分析服务可能不提供此检查。")
                                   .arg(reply->errorString()));
    });
}

}  // namespace kzc::desktop
