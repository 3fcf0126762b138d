#include "ui/launcher_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <iostream>

#include "core/config.h"

namespace qv {

LauncherApp::LauncherApp(std::filesystem::path config_path_, std::filesystem::path app_dir)
    : config_path(std::move(config_path_)), _app_dir(std::move(app_dir)) {
  config = load_config(config_path, &_start_notices, _app_dir / "config.example.json");
  for (const auto& notice : _start_notices) std::cerr << notice << '\n';

  root = std::make_unique<QWidget>();
  root->setWindowTitle(QString::fromStdString(std::string(PRODUCT_NAME) + " — Launcher"));
  root->resize(1100, 720);
  root->setMinimumSize(960, 640);
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor("#070D18"));
  root->setPalette(palette);
}

LauncherApp::~LauncherApp() = default;

void LauncherApp::_show_start_notices() {
  if (_start_notices.empty()) return;
  std::string text;
  for (const auto& notice : _start_notices) text += (text.empty() ? "" : "\n\n") + notice;
  QMessageBox::warning(root.get(), QString::fromUtf8(PRODUCT_NAME.data(), PRODUCT_NAME.size()),
                       QString::fromStdString(text));
}

void LauncherApp::run() {
  root->show();
  QTimer::singleShot(0, root.get(), [this] { _show_start_notices(); });
  QApplication::exec();
}

}  // namespace qv
