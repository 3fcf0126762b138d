#include "ui/branding.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QtTest>

#include "support/symlinks.h"
#include "support/temp_dir.h"

using qv::testing_support::TempDir;
using qv::testing_support::write_file;

namespace {

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.generic_string()); }

}  // namespace

class BrandingTest : public QObject {
  Q_OBJECT

 private slots:
  void lists_the_resource_folder_then_the_folders_around_the_launcher() {
    TempDir temp;
    const auto app = temp / "app";
    QCOMPARE(qv::branding_dirs(app), (QStringList{":/branding", text(app / "branding"), text(temp / "branding")} +
                                      qv::platform_branding_dirs()));
  }

  void lists_one_folder_once_however_it_is_reached() {
    // A missing folder is known by its spelling: the root's parent is the root itself.
    QCOMPARE(qv::branding_dirs("/"), (QStringList{":/branding", "/branding"} + qv::platform_branding_dirs()));
    TempDir temp;
    if (!qv::testing_support::symlinks_work(temp.path())) QSKIP("no symbolic links in this build");
    std::filesystem::create_directories(temp / "branding");
    std::filesystem::create_directories(temp / "app");
    std::filesystem::create_directory_symlink(temp / "branding", temp / "app" / "branding");
    QCOMPARE(qv::branding_dirs(temp / "app"),
             (QStringList{":/branding", text(temp / "app" / "branding")} + qv::platform_branding_dirs()));
  }

  void finds_the_first_regular_file_and_prefers_the_built_in_pictures() {
    TempDir temp;
    const auto app = temp / "app";
    write_file(app / "branding" / "QV_Icon.png", "not the built-in icon");
    write_file(temp / "branding" / "extra.png", "beside the parent");
    std::filesystem::create_directories(app / "branding" / "extra.png");  // a folder, not a file
    QCOMPARE(qv::branding_file("QV_Icon.png", app), std::optional<QString>(":/branding/QV_Icon.png"));
    QCOMPARE(qv::branding_file("extra.png", app), std::optional<QString>(text(temp / "branding" / "extra.png")));
    QCOMPARE(qv::branding_file("missing.png", app), std::optional<QString>());
  }

  void gives_the_window_and_later_windows_the_icon() {
    QWidget window;
    const QList<QImage> kept = qv::apply_window_icon(&window);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.front().size(), QSize(256, 256));
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int size : {16, 32, 48, 256}) QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(QApplication::windowIcon().cacheKey(), window.windowIcon().cacheKey());
  }
};

QTEST_MAIN(BrandingTest)
#include "branding_test.moc"
