// Writes the launcher's branding pictures into the folder named on the command line.

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>

#include "artwork.h"
#include "ico_file.h"

namespace {

// A short write counts as failure, as does a file that cannot be opened.
bool write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  // Creates missing parent folders too, and succeeds when the folder already exists.
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  QList<QImage> icons;
  for (int size : {16, 32, 48, 256}) icons << draw_icon(size);
  // The PNG is the last icon drawn, so 256 has to stay at the end of the size list. The chain
  // stops at the first failure and leaves the files already written in place.
  const bool written = icons.last().save(folder.filePath("QV_Icon.png"), "PNG") &&
                       write_bytes(folder.filePath("QV_Icon.ico"), ico_file(icons)) &&
                       draw_background(2560, 1440).save(folder.filePath("QV_Background.png"), "PNG");
  if (!written) {
    std::fprintf(stderr, "cannot write the branding pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
