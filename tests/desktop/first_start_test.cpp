// The first start without a service address: the dialog takes one by keyboard, adds the final
// "/", saves it to the user's file readable by the user alone, refuses what is no address, and
// its reachability check never stands in the way of saving.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "desktop/first_start_dialog.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

namespace fs = std::filesystem;

TEST(FirstStart, TheTypedAddressIsSavedWithItsFinalSlashAndNothingWrongIsSaved) {
    qtApp();
    const std::string home = kzc::testing::freshFolder("first-start");
    const std::string file = home + "/kzc/kzc.json";
    FirstStartDialog dialog(file, rulesFor(file));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    RealUser user([&] { return static_cast<QWidget*>(&dialog); }, [] { QApplication::processEvents(); });
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("ServiceUrlField"));
    ASSERT_NE(field, nullptr);

    // A query is refused, and nothing is written.
    user.clickOn(*field);
    user.type(QStringLiteral("http://centre.example/kzc?x=1"));
    user.key(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.statusText().contains(QStringLiteral("地址无效")))
        << dialog.statusText().toStdString();
    EXPECT_FALSE(fs::exists(file));

    // The check is advice: a port where nothing listens says so, and saving still works.
    field->clear();
    user.clickOn(*field);
    user.type(QStringLiteral("http://127.0.0.1:9/kzc"));
    user.clickOn(*dialog.findChild<QPushButton*>(QStringLiteral("CheckServiceButton")));
    for (int i = 0; i < 200 && !dialog.statusText().contains(QStringLiteral("未应答")); ++i) QTest::qWait(25);
    EXPECT_TRUE(dialog.statusText().contains(QStringLiteral("仍可保存")))
        << dialog.statusText().toStdString();
    user.key(Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.savedUrl(), "http://127.0.0.1:9/kzc/");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto config =
        app::loadAppConfig({"--config", file}, [](const std::string&) { return std::nullopt; }, {""});
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->serviceUrl, "http://127.0.0.1:9/kzc/");
}

}  // namespace
}  // namespace kzc::desktop::test
