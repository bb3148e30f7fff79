// The first start with no service address: one question, the analysis service's address, saved
// to the user's configuration file before the login scene loads. Its check that the address
// answers is advice only (a real analysis service may have no /health): it never blocks saving.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "platform/base/result.h"

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace kzc::desktop {

// What the dialog does with a typed address, given by the app's configuration: the address as it
// is used (or why it is none), and saving it.
struct AddressRules {
    std::function<Result<std::string>(const std::string& typed)> normal;
    std::function<Status(const std::string& url)> save;
};

class FirstStartDialog : public QDialog {
  public:
    // `userConfigFile` is where the address is saved (shown to the operator).
    FirstStartDialog(std::string userConfigFile, AddressRules rules, QWidget* parent = nullptr);
    ~FirstStartDialog() override;
    // The address as saved (with its final "/"), once the dialog was accepted.
    const std::string& savedUrl() const { return saved_; }
    // What the dialog tells the operator now (for tests).
    QString statusText() const;

  private:
    void save();
    void check();

    std::string userConfigFile_;
    AddressRules rules_;
    std::string saved_;
    QLineEdit* address_;
    QLabel* status_;
    QPushButton* checkButton_;
    QNetworkAccessManager* network_;
    QNetworkReply* pending_ = nullptr;
};

}  // namespace kzc::desktop
