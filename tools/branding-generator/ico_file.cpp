/*
 * Builds an icon file in memory: a header, one directory entry per image, then the PNG data. The
 * images are encoded first, because each entry states the size and position of its data.
 */
#include "ico_file.h"

#include <QBuffer>

namespace {

void append_u8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xFF)); }

// Low byte first, as the format requires: 0x1234 becomes 34 12.
void append_u16(QByteArray& out, int value) {
  append_u8(out, value);
  append_u8(out, value >> 8);
}

void append_u32(QByteArray& out, qsizetype value) {
  append_u16(out, static_cast<int>(value & 0xFFFF));
  append_u16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

QByteArray ico_file(const QList<QImage>& images) {
  constexpr int DIRECTORY_BYTES = 6;
  constexpr int ENTRY_BYTES = 16;
  QList<QByteArray> pngs;
  for (const QImage& image : images) pngs << png_bytes(image);

  QByteArray out;
  append_u16(out, 0);  // reserved
  append_u16(out, 1);  // type: icon
  append_u16(out, static_cast<int>(images.size()));
  // Data starts right after the directory: four images give 6 + 4 * 16 = 70, and each entry moves
  // the offset on by its PNG's size.
  qsizetype offset = DIRECTORY_BYTES + ENTRY_BYTES * images.size();
  for (qsizetype i = 0; i < images.size(); ++i) {
    append_u8(out, images[i].width() % 256);  // 0 stands for 256
    append_u8(out, images[i].height() % 256);
    append_u8(out, 0);    // no palette
    append_u8(out, 0);    // reserved
    append_u16(out, 1);   // colour planes
    append_u16(out, 32);  // bits per pixel
    append_u32(out, pngs[i].size());
    append_u32(out, offset);
    offset += pngs[i].size();
  }
  // Must follow the order of the entries, whose offsets assume it.
  for (const QByteArray& png : pngs) out.append(png);
  return out;
}
